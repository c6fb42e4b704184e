#pragma once
// A small library for text-page tests, made in a temporary folder that becomes the current
// (application) folder: two data sources, reference tables, a shared "fdr" folder.
#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "Prompter.h"

class TextReferenceManager;
class VeskHTMLViewer;
class VeskTextBrowser;

// An XMP packet for a page head: asset:type and asset:textrefs items.
QByteArray pagePacket(const QString& type, const QStringList& textrefs = {});
// A page: head with charset declaration (none when empty), title and packet, then the body.
QByteArray pageBytes(const QByteArray& charset, const QByteArray& title, const QByteArray& body,
                     const QByteArray& packet = QByteArray());
bool writeBytes(const QString& path, const QByteArray& bytes);
// Pages' pictures are decoded by the layout worker, every test's by default: this waits until it
// is ready, with wall caps stretched far beyond what a loaded machine adds (the worker's
// processor-time deadlines still hold). False when it is not ready within a limit far beyond a
// loaded machine's start.
bool useLayoutWorker();
// None (the default program, which is not beside the tests): pages show plain, pictures as
// placeholders; and the program's wall caps.
void noLayoutWorker();
QByteArray readBytes(const QString& path);
// Runs the window's events, as an idle window does, until the trial of the page the browser
// shows has ended; false when it has not within a limit far beyond a loaded machine's.
bool trialEnded(VeskTextBrowser* browser);
// The same, until the pictures the page asked for are decoded (or placeholders).
bool picturesDecoded(VeskTextBrowser* browser);

// A browser of its own over a temporary folder, shown at 600 by 400: a page is written there and
// shown, and its pictures looked up as the engine got them.
struct ShownPage
{
    ShownPage();
    ~ShownPage();
    QString path(const QString& name) const { return dir.filePath(name); }
    // Returned once its trial has ended, unless the caller looks at what comes before.
    bool show(const QByteArray& body, bool untilTried = true);
    // The picture the engine got for a name, as it lays it out.
    QPixmap pixmap(const QString& name);

    QTemporaryDir dir;
    VeskTextBrowser& browser;

private:
    VeskTextBrowser* m_browser;
};

class PageLibrary
{
public:
    PageLibrary();
    ~PageLibrary();

    bool isValid() const { return m_ok; }
    QString root() const { return m_dir.path(); }
    QString source(int i) const { return root() + QStringLiteral("/Src%1").arg(i + 1); }
    QStringList sources() const { return {source(0), source(1)}; }
    // The taxon folder below source i.
    QString taxonDir(int i) const { return source(i) + QStringLiteral("/Taxa/Aves/AV0001"); }
    QString write(const QString& path, const QByteArray& bytes);
    // Beside the first source's pages: "other.htm", a link to a page of the second source, and
    // what may not be read: "escape.htm" (a link out of the sources to "outside.htm" in the
    // root), "zero.htm" (a link to /dev/zero), "fifo.htm" and "big.htm" (over the page limit).
    bool writeNeighbours(const QByteArray& page);

    // A tile shown in a small window, its metadata read from the page's head, loaded the
    // way the pane loads it; returned once the page's trial has ended, unless the caller
    // looks at what comes before.
    VeskHTMLViewer* open(const QString& path, unsigned long type = 'html', const QSize& size = QSize(600, 400),
                         bool untilTried = true);

    QString log() const;

private:
    QTemporaryDir m_dir;
    QString m_oldCurrent;
    TextReferenceManager* m_manager = nullptr;
    bool m_ok = false;
};

// Records what is handed to the desktop's opener instead of starting it.
class OpenerRecorder
{
public:
    OpenerRecorder();
    ~OpenerRecorder();
    // What was handed over; a descriptor's name as the file URL of what it has open.
    static QStringList s_opened;
    // What was handed over, as it was.
    static QStringList s_given;
};

// Answers every box and records what was asked.
class RecordingPrompter : public Prompter
{
public:
    RecordingPrompter() { m_previous = Prompter::install(this); }
    ~RecordingPrompter() override { Prompter::install(m_previous); }
    void warning(QWidget*, const QString& caption, const QString& text) override { m_warnings << caption + QLatin1Char('|') + text; }
    QMessageBox::StandardButton question(QWidget*, const QString& caption, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        m_questions << caption;
        return m_answers.value(caption, m_answer);
    }
    void beep() override { ++m_beeps; }
    QColor getColor(QWidget*, const QColor&) override { return m_color; }

    QStringList m_warnings;
    QStringList m_questions;
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    QMap<QString, QMessageBox::StandardButton> m_answers; // by caption, over m_answer
    int m_beeps = 0;
    QColor m_color;

private:
    Prompter* m_previous = nullptr;
};
