// Qt classes that open, make or remove a file or a folder by its name.
void byName(const QString& path, const QString& other, QIODevice* device)
{
    QFile file(path); // by name
    file.open(QIODevice::ReadOnly);
    auto made = std::make_unique<QFile>(path); // by name
    QFile handed(path); // passes
    RegularFile::Open(handed, 100); // by name
    handed.remove(); // by name
    handed.rename(other); // by name
    QFile::remove(path); // by name
    QFile::copy(path, other); // by name
    QSaveFile save(path); // by name
    QTemporaryFile temp; // by name
    QLockFile lock(path); // by name
    QSettings settings(path, QSettings::IniFormat); // by name
    QImageReader reader(path); // by name
    QImageReader fromDevice(device); // passes
    QImageReader fromFile(&file); // passes
    QDir dir(path);
    dir.remove(QStringLiteral("a")); // by name
    dir.rename(QStringLiteral("a"), QStringLiteral("b")); // by name
    dir.mkdir(QStringLiteral("a")); // by name
    QDir().mkpath(path); // by name
    QDir(path).removeRecursively(); // by name
    QDir(path).remove(other); // by name
    const QStringList names = dir.entryList(QDir::Files); // by name
    const QFileInfoList infos = dir.entryInfoList(); // by name
    QDirIterator it(path); // by name
    file.setFileName(other); // by name
    const bool there = QFileInfo::exists(path); // passes
    std::filesystem::remove(path.toStdString()); // by name
    namespace fs = std::filesystem; // by name
}
