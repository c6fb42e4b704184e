// A library's own open by name.
void byName(const QByteArray& path)
{
    XmpFilePtr xf = xmp_files_open_new(path.constData(), XMP_OPEN_READ); // by name
    xmp_files_open(xf, path.constData(), XMP_OPEN_FORUPDATE); // by name
}

// A media player or a text browser that opens the file itself.
void played(QMediaPlayer* player, QTextBrowser* browser, const QString& path)
{
    player->setSource(QUrl::fromLocalFile(path)); // by name
    browser->setSource(QUrl::fromLocalFile(path)); // by name
}
