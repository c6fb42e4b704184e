#pragma once
// Pictures, packets and a quiet prompter for the picture-tile tests; everything made here.
#include "Prompter.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

class XMP_Metadata;

namespace pictest {

// A one-colour picture written with QImageWriter (format by the file's extension), with text
// entries for PNG as key/value pairs.
bool writePicture(const QString& path, QSize size, QColor color, const QStringList& texts = {});
// Puts a one-colour EXIF thumbnail into a JPEG with exiftool.
bool addExifThumbnail(const QString& jpegPath, QSize size, QColor color);
// An XMP packet with dc, asset and xap namespaces and the given body.
QString packet(const QString& body);
// Loads the packet into md: from a sidecar written at `file`, else as an in-memory template.
bool loadPacket(XMP_Metadata* md, const QString& body, const QString& file = QString());
bool writeText(const QString& path, const QString& text);
QString readText(const QString& path);
bool near(QColor actual, QColor expected, int tolerance = 40);

} // namespace pictest

// Answers every question with a fixed button and keeps what was asked.
class AnsweringPrompter : public Prompter
{
public:
    explicit AnsweringPrompter(QMessageBox::StandardButton answer = QMessageBox::No) : m_answer(answer) {}
    QMessageBox::StandardButton question(QWidget*, const QString& caption, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        m_asked.append(caption);
        return m_answer;
    }
    void warning(QWidget*, const QString& caption, const QString&) override { m_asked.append(caption); }
    void beep() override {}

    QMessageBox::StandardButton m_answer;
    QStringList m_asked;
};
