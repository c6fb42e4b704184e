#pragma once
#include <QString>

#include <memory>

class CSettingsManager;

// A settings stack of one application file written from text into dir/Vesk.ini.
std::unique_ptr<CSettingsManager> settingsFrom(const QString& dir, const QString& iniText);
