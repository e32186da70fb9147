// The picture at its own size with the reference markers, axis lines and captured lines drawn over it.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"

#include <QImage>
#include <QString>

// A copy of picture with the overlays placed relative to the picture's own bounds (0, 0, W, H), so the
// result is the same whatever the zoom and pan of the view. The picture itself is not changed.
QImage AnnotatedPicture(const QImage& picture, const Calibration& calibration, const LineList& lines,
                        QChar decimalSeparator);

// AnnotatedPicture written as a BMP file; throws std::runtime_error with the reason and the path.
void ExportAnnotatedImage(const QString& path, const QImage& picture, const Calibration& calibration,
                          const LineList& lines, QChar decimalSeparator);
