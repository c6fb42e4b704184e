// The checked doors used without roots reach a file from anywhere: the unconfined form is one a
// caller must name, and every such call is pinned to its function.
void unconfined(const QString& path, const QStringList& roots)
{
    RegularFile::Handle handle;
    handle.open(path, 100); // by name
    handle.open(path, 100, QStringList(), &why); // by name
    handle.open(path, // by name
                100, {}, &why);
    handle.open(path, 100, roots, &why); // passes
    RegularFile::Folder folder;
    folder.open(path); // by name
    folder.open(path, QStringList(), &why); // by name
    folder.open(path, roots, &why); // passes
    QByteArray bytes;
    RegularFile::Read(path, 100, &bytes, &why); // by name
    RegularFile::Read(path, 100, &bytes, &why, roots); // passes
    handle.openChosen(path, 100, &why); // by name
    RegularFile::ReadChosen(path, 100, &bytes, &why); // by name
    CommonUtils::copyFile(path, other); // by name
    CommonUtils::copyFile(path, other, true); // by name
    CommonUtils::copyFile(path, folder, name); // by name
    CommonUtils::copyFile(handle, folder, name, false, &why); // passes
    CommonUtils::copyDir(path, other); // by name
    CommonUtils::mkdirEx(path); // by name
}

// The copy's descriptor form takes its folder by pointer as well.
bool backUp(const RegularFile::Handle& source, RegularFile::Folder* backups, const QString& name)
{
    return CommonUtils::copyFile(source, *backups, name, false); // passes
}

// Inside the helpers' own class the path forms are called unqualified.
bool CommonUtils::copyAll(const QString& path, const QString& other)
{
    return mkdirEx(other) // by name
        && copyDir(path, other) // by name
        && copyFile(path, other, true); // by name
}
