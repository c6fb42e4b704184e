#pragma once
#include "SettingsMap.h"

#include <QColor>
#include <QString>

// One content root as stored in [DataSources]: its attributes are the map's keys
// (id, type, name, enabled, path, volume, CaptionBkgndColor), plus the folder resolved by
// validation and the caption colour.
class DataSource : public SettingsMap
{
public:
    DataSource();
    DataSource(const DataSource& other);
    DataSource& operator=(const DataSource& other);
    ~DataSource() override;

    void clear();
    void cacheSettings() const;
    unsigned long id() const;
    bool enabled() const;
    QString path() const;

    QString fullPath() const { return m_fullPath; }
    void setFullPath(const QString& path) { m_fullPath = path; }
    QColor captionBkgndColor() const { return m_captionBkgndColor; }
    void setCaptionBkgndColor(const QColor& colour) { m_captionBkgndColor = colour; }

private:
    // Read from the map on first use and fixed afterwards.
    mutable unsigned long m_id = 0;
    mutable bool m_enabled = false;
    mutable bool m_cached = false;
    QString m_fullPath;
    QColor m_captionBkgndColor = QColor(255, 255, 255);
};
