#pragma once
#include <QObject>

// The named tables of text references shared by every text-page tile; created once by the
// main window. The tables themselves are read on first use.
class TextReferenceManager : public QObject
{
    Q_OBJECT
public:
    explicit TextReferenceManager(QObject* parent = nullptr);
    ~TextReferenceManager() override;
};
