#pragma once
#include "Prompter.h"
#include "testutil_disk.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

class CSettingsManager;

// A Prompter that answers nothing and records every box it was asked for.
class RecordingPrompter : public Prompter
{
public:
    struct Box {
        QString kind;
        QString caption;
        QString text;
    };
    RecordingPrompter() { m_previous = Prompter::install(this); }
    ~RecordingPrompter() override { Prompter::install(m_previous); }

    void information(QWidget*, const QString& caption, const QString& text) override { boxes.append({"information", caption, text}); }
    void warning(QWidget*, const QString& caption, const QString& text) override { boxes.append({"warning", caption, text}); }
    void critical(QWidget*, const QString& caption, const QString& text) override { boxes.append({"critical", caption, text}); }
    void about(QWidget*, const QString& caption, const QString& text, const QHash<QString, QPixmap>& pictures) override
    {
        boxes.append({"about", caption, text});
        aboutPictures = pictures;
    }
    QMessageBox::StandardButton question(QWidget*, const QString& caption, const QString& text, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        boxes.append({"question", caption, text});
        return answer;
    }
    void beep() override { ++beeps; }
    QString getSaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return saveName; }
    QString getOpenFileName(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        boxes.append({"open", caption, QString()});
        return openName;
    }
    QStringList getOpenFileNames(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        boxes.append({"open", caption, QString()});
        return {};
    }

    QList<Box> boxes;
    QHash<QString, QPixmap> aboutPictures; // of the last About box
    int beeps = 0;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    QString saveName;
    QString openName;

private:
    Prompter* m_previous = nullptr;
};

// Collects the text of every message while it lives (and passes none on).
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    QStringList messages() const;
    // Index of the first message equal to text, or -1.
    int indexOf(const QString& text) const;
    bool contains(const QString& text) const { return indexOf(text) >= 0; }
    bool containsStart(const QString& start) const;

private:
    QtMessageHandler m_previous;
};

// A temporary application folder made the current directory while it lives.
class AppFolder
{
public:
    AppFolder();
    ~AppFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    void write(const QString& rel, const QByteArray& content) const;
    QByteArray read(const QString& rel) const;
    // A complete small folder: Vesk.ini (with extra lines), current user and default user.
    void makeStandard(const QByteArray& extraIni = QByteArray(), const QByteArray& currentUser = "default") const;
    // A settings manager holding the folder's Vesk.ini as "ApplicationSettings".
    std::unique_ptr<CSettingsManager> loadSettings() const;

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
};
