/*
 * Finds the XML navigator lists in a set of folders, reads their titles and works out file names
 * for other languages and for saving. The scan takes the folders in turn, drops files named for
 * another language, reads the titles of the rest and keeps the files that have one. The functions
 * hold no state between calls, so a result depends on the arguments and the files on disk.
 */
#include "NavigatorLists.h"

#include "RegularFile.h"
#include "VeskUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

QString NavigatorLists::getNavListTitle(const QString& file)
{
    QFile f(file);
    QString why;
    // A missing file gives an empty title without a log line; another refusal is logged with its
    // reason.
    if (!RegularFile::Open(f, RegularFile::kSmallFileMax, &why)) {
        if (!RegularFile::IsMissing(why))
            qWarning("NavigatorLists::getNavListTitle : refused [%s] : %s", qUtf8Printable(file), qUtf8Printable(why));
        return QString();
    }
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    QString line;
    while (in.readLineInto(&line)) {
        const int open = line.indexOf(QLatin1String("<title>"), 0, Qt::CaseInsensitive);
        if (open < 0)
            continue;
        // The opening tag has 7 characters. When it stands at 0 and the closing tag at 11, mid(7,
        // 4) returns the 4 characters between them.
        const int start = open + 7;
        const int close = line.indexOf(QLatin1String("</title>"), start, Qt::CaseInsensitive);
        return close < 0 ? line.mid(start) : line.mid(start, close - start);
    }
    return QString();
}

bool NavigatorLists::isLanguageCode(const QString& text)
{
    // One to four characters pass, so "de" fits, while a dot or a path separator fails below.
    if (text.isEmpty() || text.size() > 4)
        return false;
    for (QChar c : text)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    return true;
}

bool NavigatorLists::isOffered(const QString& file, const QString& language)
{
    if (language.isEmpty())
        return true;
    // A file name without a language code is offered in every language.
    const QString code = VeskUtils::getLanguageCodeFromFilename(file);
    return code.isEmpty() || code.compare(language, Qt::CaseInsensitive) == 0;
}

void NavigatorLists::scan(const QStringList& folders, const QString& language, QStringList& dirs,
                          QStringList& titles, QStringList& files)
{
    dirs.clear();
    titles.clear();
    files.clear();
    for (const QString& folder : folders) {
        QDir dir(folder);
        if (folder.isEmpty() || !dir.exists()) {
            // A missing folder does not hide the lists of the folders after it.
            qWarning("Navigator::setListsDirectory : Directory not found [%s]", qUtf8Printable(folder));
            continue;
        }
        dirs.append(dir.absolutePath());
        const QFileInfoList entries = dir.entryInfoList(QStringList{QStringLiteral("*.xml")},
                                                        QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& fi : entries) {
            if (!isOffered(fi.fileName(), language))
                continue;
            const QString title = getNavListTitle(fi.absoluteFilePath());
            if (title.isEmpty())
                continue;
            // titles and files grow together, so one index serves both. dirs is counted
            // separately: a folder that yields no list is still in it.
            titles.append(title);
            files.append(fi.absoluteFilePath());
        }
    }
}

QString NavigatorLists::languageVersion(const QString& current, const QString& language, const QStringList& offered)
{
    const QString first = offered.isEmpty() ? QString() : offered.first();
    const QString code = VeskUtils::getLanguageCodeFromFilename(current);
    if (code.isEmpty())
        return first;
    const QString from = QLatin1Char('_') + code + QStringLiteral(".xml");
    QString file = current;
    // With code "en" and language "de", "Cars_en.xml" loses the 7 characters of "_en.xml" and
    // becomes "Cars_de.xml".
    if (file.endsWith(from, Qt::CaseInsensitive))
        file = file.left(file.length() - from.length()) + QLatin1Char('_') + language + QStringLiteral(".xml");
    else
        file.replace(from, QLatin1Char('_') + language + QStringLiteral(".xml"));
    if (!QFileInfo::exists(file))
        return first;
    return file;
}

QString NavigatorLists::withXmlExtension(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.XML" stays as it is, while "list.v2" becomes "list.v2.xml".
    if (dot >= 0 && name.mid(dot + 1).compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return name;
    return name + QStringLiteral(".xml");
}
