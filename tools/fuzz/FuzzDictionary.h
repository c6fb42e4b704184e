#pragma once
#include "RichTextSubset.h"

#include <QFile>
#include <QtGlobal>

// Writes the normalizer's words as a libFuzzer dictionary to the file VESK_FUZZ_DICTIONARY names,
// once, for tools/fuzz.sh: the tags, attributes, properties and numbers every rule turns on.
inline void fuzzWriteDictionary()
{
    static const bool written = [] {
        const QString path = qEnvironmentVariable("VESK_FUZZ_DICTIONARY");
        if (path.isEmpty())
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        for (const QString& word : RichTextSubset::dictionary()) {
            QByteArray line = "\"";
            for (const char c : word.toUtf8()) {
                if (c == '"' || c == '\\')
                    line += '\\';
                line += c;
            }
            file.write(line + "\"\n");
        }
        return file.flush();
    }();
    Q_UNUSED(written);
}
