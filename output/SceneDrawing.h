// Composing what the picture area shows, and the overlays that the exported picture carries too.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"
#include "core/PickMode.h"
#include "core/ViewGeometry.h"

#include <QFont>
#include <QImage>
#include <QPen>
#include <QPointF>

#include <vector>

class QPainter;

// Scales the whole picture into r on the canvas without smoothing (each canvas pixel takes the picture
// pixel it falls on), clipped to the canvas. Canvas: Format_RGB32; picture: Format_RGB888 or RGB32.
void StretchDraw(QImage& canvas, const TRect& r, const QImage& picture);

// Clips the segment a-b to the rectangle [xmin, xmax] x [ymin, ymax] (Liang-Barsky); false when nothing
// of it is inside.
bool ClipSegment(QPointF& a, QPointF& b, double xmin, double ymin, double xmax, double ymax);

// The 8 x 8 point marker centred on (x, y): columns x-4..x+3, rows y-4..y+3, clipped to the canvas. On a
// canvas in device pixels half is 4 times the scale (MarkerHalf), so the marker keeps its logical size.
void FillMarker(QImage& canvas, int x, int y, TColor color, int half = 4);
// The same through a painter on the canvas, within its clip (writing into the canvas itself while a
// painter is active on it is not allowed).
void FillMarker(QPainter& painter, int x, int y, TColor color, int half = 4);
int MarkerHalf(double scale);

// The font of the marker labels (at a scale: for a canvas in device pixels).
QFont LabelFont(double scale = 1);

// An axis value as its reference marker's label shows it: "0.##########" (at most ten decimals, no
// exponent form at any size: 1e20 is its 21 digits).
QString ReferenceValueText(double value, QChar decimalSeparator);

// Reference markers with their labels, and the axis lines through them, placed relative to R.
// The axis lines run across the whole target (width W, height H): the view on screen, the picture's own
// size on the exported picture.
// scale: device pixels per logical pixel of the canvas; marker sizes, label font and pens grow with it.
void DrawCalibration(QImage& canvas, const TRect& R, const Calibration& calibration, QChar decimalSeparator,
                     double scale = 1);

// Every line that has points, in order: an 8 x 8 marker on each point, then a polyline in its pen.
void DrawLines(QImage& canvas, const TRect& R, const LineList& lines, double scale = 1);

// The pen a line's polylines are stroked with, in device pixels at the scale.
QPen LinePen(const DataPointList& line, double scale = 1);
// How far a line's polylines can paint beyond the bounds of their points (whole pixels): `before` left of
// the leftmost and above the topmost, `after` right of the rightmost and below the bottommost.
struct StrokeReach {
    int before, after;
};
StrokeReach LineStrokeReach(const DataPointList& line, double scale = 1);
// The part of a line from point `first` on, as DrawLines draws it: the segment from point first - 1 and
// each later segment, and the markers of the points from first. Drawn over the canvas, it gives the pixels
// a full DrawLines gives when this line is the last one drawn there and its pen is solid (a dashed pen's
// pattern runs on from the line's start, which this does not know). TailBounds is the area it touches
// (empty when nothing shows).
void DrawLineTail(QImage& canvas, const TRect& R, const DataPointList& line, int first, double scale = 1);
QRect TailBounds(QSize canvas, const TRect& R, const DataPointList& line, int first, double scale = 1);

// The area (on the canvas) that the markers of the points at `indices` and the segments on either side
// of them cover where they are now; empty when none of it shows.
QRect PointsBounds(QSize canvas, const TRect& R, const DataPointList& line, const std::vector<int>& indices,
                   double scale = 1);
// Every segment and marker of every line, in DrawLines' order, that reaches into `area`. Over a canvas
// whose `area` shows the picture layer and DrawCalibration, it gives `area` the pixels of a whole
// composition: the segments are clipped and drawn as DrawLines draws them, on the whole canvas. A line
// with a dashed or dotted pen that reaches into the area is drawn whole, held to the area, since its
// pattern runs on from the start of each polyline.
void DrawLinesIn(QImage& canvas, const TRect& R, const LineList& lines, double scale, const QRect& area);

// Overlays of other tools (the calibration grid, the perspective quadrilateral): the main window
// composes the scene in TForm1::ComposeLayers (app/LayeredScene.cpp) as the picture layer, then
// DrawCalibration, then DrawLines, then TForm1::DrawCalibrationGridOverlay(scene) - the place for anything
// drawn over the lines. The canvas there is in device pixels: draw relative to
// TForm1::DeviceImageRect() (not view.imageRect) and scale sizes by TForm1::SceneScale(), as DrawCalibration
// and DrawLines do with their scale argument; at scale 1 both are the logical ones. While such an
// overlay is shown, TForm1::PointsAdded recomposes the whole scene instead of drawing over it.

// The whole scene: grey background, the picture stretched into imageRect, the calibration overlay and
// the lines. Without a picture only the background.
void ComposeScene(QImage& canvas, const QImage* picture, const TRect& imageRect,
                  const Calibration& calibration, const LineList& lines, QChar decimalSeparator);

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
