/*
 * Answers id() and enabled() from values read out of the settings map together on first use. A
 * later change to those keys goes unseen until cacheSettings() runs again or clear() resets them.
 */
#include "DataSource.h"

DataSource::DataSource() = default;
DataSource::DataSource(const DataSource& other) = default;
DataSource& DataSource::operator=(const DataSource& other) = default;
DataSource::~DataSource() = default;

void DataSource::clear()
{
    SettingsMap::clear();
    m_id = 0;
    m_enabled = false;
    m_cached = false;
    m_fullPath.clear();
    m_captionBkgndColor = QColor(255, 255, 255);
}

// Const so that the const getters can call it, hence the mutable fields.
void DataSource::cacheSettings() const
{
    m_id = GetSettingOSType("id", 0);
    m_enabled = GetSettingBool("enabled", false);
    m_cached = true;
}

unsigned long DataSource::id() const
{
    if (!m_cached)
        cacheSettings();
    return m_id;
}

bool DataSource::enabled() const
{
    if (!m_cached)
        cacheSettings();
    return m_enabled;
}

QString DataSource::path() const
{
    return GetSetting("path", QString());
}
