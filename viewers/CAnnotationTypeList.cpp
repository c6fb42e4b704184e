/*
 * Fills a map of annotation types from numbered settings entries and shifts their font sizes.
 * LoadFromSettings adds to what the map already holds; a repeated id replaces the earlier type but
 * still counts as taken.
 */
#include "CAnnotationTypeList.h"

#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "SettingsMap.h"

long CAnnotationTypeList::insert(const SettingsMap& map)
{
    const QString id = map.value(QStringLiteral("id"));
    if (id.isEmpty())
        return kErrNoId;
    CAnnotationType type;
    type.m_id = CommonUtils::OSTypeFromQString(id);
    type.m_name = map.value(QStringLiteral("name"));
    // A face replaces the whole default font, its size included, so size, weight and style
    // strategy have to follow.
    if (map.contains(QStringLiteral("face")))
        type.m_font = QFont(map.value(QStringLiteral("face")));
    bool ok = false;
    const int size = map.value(QStringLiteral("size")).toInt(&ok);
    if (ok && size > 0)
        type.m_font.setPointSize(size);
    if (map.contains(QStringLiteral("color")))
        type.m_color = QColor(map.value(QStringLiteral("color")));
    type.m_editable = map.value(QStringLiteral("editable")) == QLatin1String("1");
    type.m_font.setWeight(QFont::Bold);
    type.m_font.setStyleStrategy(QFont::PreferAntialias);
    QMap<OSType, CAnnotationType>::insert(type.m_id, type);
    return 0;
}

int CAnnotationTypeList::LoadFromSettings(CSettingsManager* settings)
{
    if (!settings)
        return 0;
    int taken = 0;
    for (int key = 1; key <= kMaxSettingsKeys; ++key) {
        // The keys have to run without a gap: with 1, 2 and 4 present, only 2 types are read.
        SettingsMap map;
        if (!settings->GetSettingsMap(QStringLiteral("AnnotationTypes"), QString::number(key), &map))
            break;
        const long result = insert(map);
        if (result != 0)
            break;
        qDebug("CPresenter::LoadAnnotationTypes  %ld, %s", result, qPrintable(map.value(QStringLiteral("name"))));
        ++taken;
    }
    return taken;
}

void CAnnotationTypeList::changeFontSizes(float delta)
{
    for (auto it = begin(); it != end(); ++it) {
        // The fraction is cut off: 10 with a delta of 1.5 becomes 11.
        const int size = int(float(it->m_font.pointSize()) + delta);
        if (size >= 1)
            it->m_font.setPointSize(size);
    }
}
