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
    CommonUtils::copyFile(handle, folder, name, false, &why); // passes
    CommonUtils::mkdirEx(path); // by name
}
