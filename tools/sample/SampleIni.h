#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Builds the text of an INI file in the order it is written: comments,
// section headers and key lines; map values in their <map .../> form.
class SampleIni
{
public:
    void comment(const QString& text);
    void blank();
    void section(const QString& name);
    void key(const QString& name, const QString& value);
    void key(const QString& name, int value);
    void key(const QString& name, const QMap<QString, QString>& map);

    QByteArray text() const;
    QStringList sections() const { return m_sections; }

    static QString mapText(const QMap<QString, QString>& map);
    static QString escape(const QString& value);

private:
    QStringList m_lines;
    QStringList m_sections;
};
