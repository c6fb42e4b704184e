#include "SearchPalette.h"

SearchPalette::SearchPalette(QWidget* parent, const QString& name)
    : QWidget(parent)
{
    setObjectName(name);
}

SearchPalette::~SearchPalette() = default;

void SearchPalette::Initialise()
{
}

void SearchPalette::InitIndexes(const QStringList&)
{
}

void SearchPalette::SaveState()
{
}

void SearchPalette::Clear()
{
}

void SearchPalette::GoSearch()
{
}
