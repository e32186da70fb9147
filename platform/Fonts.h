// Fonts of the designed look. The designed faces are usually missing on Linux: a metric-compatible
// face is used where installed, otherwise DejaVu Sans, always at the designed pixel height.
#pragma once

#include <QFont>

QFont DesignFont(const QString& face, int pixelHeight, bool bold = false);
