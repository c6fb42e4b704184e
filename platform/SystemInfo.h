#pragma once
#include <QString>

// What the program asks of the operating system: its version text and the external opener.
namespace SystemInfo {
QString systemVersion();
}
