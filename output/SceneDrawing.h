// Composing what the picture area shows, and the overlays that the exported picture carries too.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"
#include "core/PickMode.h"
#include "core/ViewGeometry.h"

#include <QFont>
#include <QImage>

class QPainter;

// Scales the whole picture into r on the canvas without smoothing (each canvas pixel takes the picture
// pixel it falls on), clipped to the canvas. Canvas: Format_RGB32; picture: Format_RGB888 or RGB32.
void StretchDraw(QImage& canvas, const TRect& r, const QImage& picture);

// The 8 x 8 point marker centred on (x, y): columns x-4..x+3, rows y-4..y+3, clipped to the canvas.
void FillMarker(QImage& canvas, int x, int y, TColor color);

// The font of the marker labels.
QFont LabelFont();

// Reference markers with their labels, and the axis lines through them, placed relative to R.
// The axis lines run across the whole target (width W, height H): the view on screen, the picture's own
// size on the exported picture.
void DrawCalibration(QImage& canvas, const TRect& R, const Calibration& calibration, QChar decimalSeparator);

// Every line that has points: a polyline in its pen and an 8 x 8 marker on each point.
void DrawLines(QImage& canvas, const TRect& R, const LineList& lines);

// The whole scene: grey background, the picture stretched into imageRect, the calibration overlay and
// the lines. Without a picture only the background.
void ComposeScene(QImage& canvas, const QImage* picture, const TRect& imageRect, const Calibration& calibration,
                  const LineList& lines, QChar decimalSeparator);

// The crosshair at (mouseX, mouseY) in the look of the mode, with its label in the picking modes.
// Draws nothing in pmNone or without a picture. Returns the rectangle it touches.
struct CursorLook {
    TColor color;
    const char* label;  // null: none
};
CursorLook CursorLookFor(PickMode mode, const DataPointList* currentLine);
void DrawCursor(QPainter& painter, PickMode mode, bool pictureLoaded, int mouseX, int mouseY,
                const DataPointList* currentLine);
QRect CursorBounds(int mouseX, int mouseY);
