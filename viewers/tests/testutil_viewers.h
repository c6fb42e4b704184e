#pragma once
// Helpers shared by the viewer tests: a prompter that records and answers, pictures by name
// in a temporary Images folder, and metadata packets.
#include "Prompter.h"

#include <QColor>
#include <QString>
#include <QStringList>

class QTemporaryDir;

namespace ViewerTest {

class RecordingPrompter : public Prompter
{
public:
    RecordingPrompter();
    ~RecordingPrompter() override;

    QMessageBox::StandardButton question(QWidget*, const QString& caption, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override;
    void warning(QWidget*, const QString& caption, const QString& text) override;
    void beep() override { ++beeps; }

    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList questions; // "caption|text"
    QStringList warnings;  // "caption|text"
    int beeps = 0;

private:
    Prompter* m_previous;
};

// Pictures looked up by name come from a fresh folder; each call starts empty.
class ImageFolder
{
public:
    ImageFolder();
    ~ImageFolder();
    // A solid picture of that size and colour under that name.
    bool add(const QString& name, int width, int height, const QColor& color);
    QString path() const;

private:
    QTemporaryDir* m_dir;
};

// A sidecar packet with dc:description and any further properties in body.
QString packet(const QString& description, const QString& body = QString());
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// A clip made with ffmpeg from its input and codec arguments.
bool makeClip(const QStringList& arguments, const QString& output);

} // namespace ViewerTest
