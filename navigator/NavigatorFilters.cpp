/*
 * Decides which assets of a taxon are shown and in what order. Load builds the filter maps from
 * numbered settings and sets each one's "Enabled" value from a comma-separated list of numbers,
 * and enabledText turns those values back into such a list. admits tests one asset against the
 * enabled filters and the caption text, and FilterAssetList copies the assets that pass. The maps
 * belong to this object, so pointers taken from filters() or sourceFilters() end with the next
 * Load or clear.
 */
#include "NavigatorFilters.h"

#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "SettingsMap.h"

#include <QRegularExpression>

NavigatorFilters::NavigatorFilters() = default;

NavigatorFilters::~NavigatorFilters()
{
    clear();
}

void NavigatorFilters::clear()
{
    // qDeleteAll leaves the dead pointers in the list, so the list is emptied at once; otherwise a
    // second clear would delete them again.
    qDeleteAll(m_filters);
    m_filters.clear();
    qDeleteAll(m_sourceFilters);
    m_sourceFilters.clear();
}

// Whole trimmed entries are compared as text: in "1, 12" both 1 and 12 are found, but 2 is not.
bool NavigatorFilters::isNumberListed(const QString& list, int n)
{
    const QStringList parts = list.split(QLatin1Char(','));
    const QString number = QString::number(n);
    for (const QString& p : parts)
        if (p.trimmed() == number)
            return true;
    return false;
}

QString NavigatorFilters::enabledText(const QList<SettingsMap*>& maps)
{
    QStringList numbers;
    // Index i stands for setting number i + 1, which holds because Load stops at the first gap.
    // With the first and third maps enabled the text is "1,3".
    for (int i = 0; i < maps.size(); ++i)
        if (maps.at(i)->GetSettingBool(QStringLiteral("Enabled"), false))
            numbers << QString::number(i + 1);
    return numbers.join(QLatin1Char(','));
}

void NavigatorFilters::Load(CSettingsManager* settings, const QString& filtersEnabled, const QString& sourcesEnabled)
{
    clear();
    if (!settings)
        return;
    const auto readMaps = [settings](const QString& section, int max, const QString& enabled, QList<SettingsMap*>& out) {
        for (int n = 1; n <= max; ++n) {
            auto* map = new SettingsMap;
            if (!settings->GetSettingsMap(section, QString::number(n), map)) {
                delete map;
                break;
            }
            map->SetSettingBool(QStringLiteral("Enabled"), isNumberListed(enabled, n));
            out.append(map);
        }
    };
    readMaps(QStringLiteral("NavigatorFilters"), MaxFilters, filtersEnabled, m_filters);
    readMaps(QStringLiteral("NavigatorSourceFilters"), MaxSourceFilters, sourcesEnabled, m_sourceFilters);
}

void NavigatorFilters::setFilterEnabled(int index, bool bEnabled)
{
    if (index >= 0 && index < m_filters.size())
        m_filters.at(index)->SetSettingBool(QStringLiteral("Enabled"), bEnabled);
}

void NavigatorFilters::setSourceFilterEnabled(int index, bool bEnabled)
{
    if (index >= 0 && index < m_sourceFilters.size())
        m_sourceFilters.at(index)->SetSettingBool(QStringLiteral("Enabled"), bEnabled);
}

// The first filter that names the source decides. A source that no filter names is read.
bool NavigatorFilters::isSourceSkipped(unsigned long id) const
{
    const QString text = CommonUtils::QStringFromOSType(OSType(id));
    for (const SettingsMap* map : m_sourceFilters) {
        if (map->GetSetting(QStringLiteral("datasource")) == text)
            return !map->GetSettingBool(QStringLiteral("Enabled"), false);
    }
    return false;
}

bool NavigatorFilters::admits(const CAssetListItem* item, const QString& captionFilter) const
{
    if (!item)
        return false;
    const QString typeText = CommonUtils::QStringFromOSType(item->m_type);
    const QString fileName = item->m_fileInfo.fileName();
    bool admitted = false;
    // One enabled filter is enough, by type or by file name, and the caption must match as well.
    // With every filter switched off nothing is admitted.
    for (const SettingsMap* map : m_filters) {
        if (!map->GetSettingBool(QStringLiteral("Enabled"), false))
            continue;
        if (map->GetSetting(QStringLiteral("types")).contains(typeText)) {
            admitted = true;
            break;
        }
        const QString wildcard = map->GetSetting(QStringLiteral("FileNameWildcard"));
        if (!wildcard.isEmpty()) {
            // The pattern may match anywhere in the name.
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                            wildcard, QRegularExpression::UnanchoredWildcardConversion),
                                        QRegularExpression::CaseInsensitiveOption);
            if (re.isValid() && re.match(fileName).hasMatch()) {
                admitted = true;
                break;
            }
        }
    }
    if (!admitted)
        return false;
    return captionFilter.isEmpty() || item->m_caption.contains(captionFilter, Qt::CaseInsensitive);
}

void NavigatorFilters::FilterAssetList(CAssetList* dest, const CAssetList* src, const QString& captionFilter) const
{
    if (!dest || !src || m_filters.isEmpty())
        return;
    // dest is emptied before src is read, so the two must be different lists.
    dest->clear();
    for (const CAssetListItem* item : *src)
        if (admits(item, captionFilter))
            dest->AppendCopy(item);
}

QList<OSType> NavigatorFilters::parseTypesList(const QString& text)
{
    QList<OSType> out;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& p : parts)
        if (!p.isEmpty())
            out.append(CommonUtils::OSTypeFromQString(p));
    return out;
}

void NavigatorFilters::sortAssetList(CAssetList* dest, const CAssetList* src, const QList<OSType>& order)
{
    if (!dest || !src || order.isEmpty())
        return;
    dest->clear();
    // Assets of one type keep their order from src: with the order B, A the assets A1, B1, A2 come
    // out as B1, A1, A2. A type listed twice is copied twice.
    for (OSType type : order)
        for (const CAssetListItem* item : *src)
            if (item->m_type == type)
                dest->AppendCopy(item);
}
