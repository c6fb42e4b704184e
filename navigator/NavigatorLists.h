#pragma once
#include <QString>
#include <QStringList>

// Finding the list files a navigator offers: their titles, their naming languages and the
// language version of a list. No widget.
class NavigatorLists
{
public:
    // The text of the first "<title>" line, up to "</title>" or the line's end; empty when
    // the file cannot be read or has no such line.
    static QString getNavListTitle(const QString& file);

    // Whether text can be a naming language: what a four-character code gives, at most four
    // letters, digits, "-" or "_".
    static bool isLanguageCode(const QString& text);

    // Whether a file is offered while language is the naming language.
    static bool isOffered(const QString& file, const QString& language);

    // Scans folders in order for "*.xml" lists with a title in the given language. A missing
    // folder is logged and passed over. dirs receives the folders scanned.
    static void scan(const QStringList& folders, const QString& language, QStringList& dirs, QStringList& titles,
                     QStringList& files);

    // The version of current for language: "_xx.xml" swapped for "_<language>.xml"; the first
    // offered list when current has no language code or that version does not exist.
    static QString languageVersion(const QString& current, const QString& language, const QStringList& offered);

    // A chosen save name with ".xml" appended unless it already ends so, in any case.
    static QString withXmlExtension(const QString& name);
};
