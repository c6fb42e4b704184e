#pragma once
#include "OSType.h"

#include <QList>
#include <QString>
#include <QStringList>

class CAssetList;
class CAssetListItem;
class CSettingsManager;
class SettingsMap;

// A navigator's asset filters and data-source filters, each a settings map that also carries
// its check box's state as "Enabled", with the tests a taxon's assets go through.
class NavigatorFilters
{
public:
    static const int MaxFilters = 98;
    static const int MaxSourceFilters = 19;

    NavigatorFilters();
    ~NavigatorFilters();
    NavigatorFilters(const NavigatorFilters&) = delete;
    NavigatorFilters& operator=(const NavigatorFilters&) = delete;

    // Reads [NavigatorFilters] and [NavigatorSourceFilters] up to the first missing number.
    void Load(CSettingsManager* settings, const QString& filtersEnabled, const QString& sourcesEnabled);
    void clear();

    const QList<SettingsMap*>& filters() const { return m_filters; }
    const QList<SettingsMap*>& sourceFilters() const { return m_sourceFilters; }
    void setFilterEnabled(int index, bool bEnabled);
    void setSourceFilterEnabled(int index, bool bEnabled);
    QString filtersEnabledText() const { return enabledText(m_filters); }
    QString sourcesEnabledText() const { return enabledText(m_sourceFilters); }

    // Whether n stands whole among the comma-separated numbers of list.
    static bool isNumberListed(const QString& list, int n);
    static QString enabledText(const QList<SettingsMap*>& maps);

    // A data source that a switched-off source filter names is not read.
    bool isSourceSkipped(unsigned long id) const;

    bool admits(const CAssetListItem* item, const QString& captionFilter) const;
    // Copies the admitted assets of src to dest; with no filters at all dest is left alone.
    void FilterAssetList(CAssetList* dest, const CAssetList* src, const QString& captionFilter) const;

    // The four-character codes of a comma-separated text, empty entries passed over.
    static QList<OSType> parseTypesList(const QString& text);
    // Copies src to dest type by type in the given order; types not listed are dropped.
    static void sortAssetList(CAssetList* dest, const CAssetList* src, const QList<OSType>& order);

private:
    QList<SettingsMap*> m_filters;
    QList<SettingsMap*> m_sourceFilters;
};
