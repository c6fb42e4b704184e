#pragma once
#include <QString>
#include <QStringList>

#include <functional>

class CSettingsManager;
class ProgressPump;
class QWidget;

// The Export Metadata and Import Metadata commands of the production tools: their questions
// and dialogs (through the Prompter), the [Production] settings, and the status messages.
// The work runs behind the long loads' progress window; its Cancel, Esc, a close or Quit
// stop it between files. No question is asked under that window.
class MetadataTransfer
{
public:
    struct Context {
        CSettingsManager* settings = nullptr;
        QStringList dataPaths; // the enabled data sources
        QWidget* parent = nullptr;
        std::function<void(const QString&)> message;
    };

    static void ExportMetadata(const Context& context, const QStringList& taxonPaths);
    // A production job's pump: its window's line ("%1" the percent), over owner's window, with Cancel.
    static void setUpJob(ProgressPump& pump, QWidget* owner, const QString& text);
    static void ImportMetadata(const Context& context);
};
