#pragma once
#include <cstdint>

// A four-character code, first character in the high byte: 'foto', 'sngl', 'extn'.
typedef uint32_t OSType;

// Zero-based QuickDraw rectangle: right and bottom lie one past the last pixel.
struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
