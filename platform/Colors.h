// TColor and TPenStyle as the painter needs them.
#pragma once

#include "core/Data.h"

#include <QColor>

// Red sits in the lowest byte, so 0x0000FF gives QColor(255, 0, 0); bits above the low 24 are
// ignored.
inline QColor ToQColor(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Reverses ToQColor for opaque colours; alpha has no place in the result and is lost.
inline TColor ToTColor(const QColor& c) {
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

inline Qt::PenStyle ToQtPenStyle(TPenStyle s) {
    switch (s) {
        case psDash: return Qt::DashLine;
        case psDot: return Qt::DotLine;
        case psDashDot: return Qt::DashDotLine;
        case psDashDotDot: return Qt::DashDotDotLine;
        case psSolid: break;
    }
    // Outside the switch, so a value that matches no case also gives a solid line.
    return Qt::SolidLine;
}

// The named colours the program uses.
constexpr TColor clBlack = 0x000000, clRed = 0x0000FF, clBlue = 0xFF0000, clGray = 0x808080, clSilver = 0xC0C0C0,
                 clLime = 0x00FF00;
