#pragma once
#include <QString>
#include <QStringList>

#include <functional>

class CSettingsManager;
class QWidget;

// The Export Metadata and Import Metadata commands of the production tools: their questions
// and dialogs (through the Prompter), the [Production] settings, and the status messages.
class MetadataTransfer
{
public:
    struct Context {
        CSettingsManager* settings = nullptr;
        QStringList dataPaths; // the enabled data sources
        QWidget* parent = nullptr;
        std::function<void(const QString&)> message;
        // Set while the command runs when the user asks to stop (Esc); the import looks at it
        // between files, after letting pending events in.
        const bool* abort = nullptr;
    };

    static void ExportMetadata(const Context& context, const QStringList& taxonPaths);
    static void ImportMetadata(const Context& context);
};
