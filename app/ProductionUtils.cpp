#include "ProductionUtils.h"

ProductionUtils::ProductionUtils(QObject* parent)
    : QObject(parent)
{
}

ProductionUtils::~ProductionUtils() = default;

void ProductionUtils::ImportMetadata()
{
}

void ProductionUtils::ExportMetadata(const QStringList&)
{
}

void ProductionUtils::DeleteThumbnailCacheFiles(const QStringList&)
{
}

void ProductionUtils::CrawlNavigator(const QStringList&, bool, bool)
{
}

void ProductionUtils::OnAccelKey(int)
{
}
