// The magnifier: a loupe beside the pointer that shows the picture around the spot a click would take,
// enlarged without smoothing, with the captured points, the reference markers and the chart value there.
#pragma once

#include "app/LoupeOverlay.h"
#include "core/Data.h"
#include "core/ViewGeometry.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>

#include <vector>

class TPictureArea;
class TCrosshairLayer;
class QAction;
class QPainter;
class QRegion;
class QScreen;
class QWidget;

// Painted by the crosshair layer over everything else it paints: a pointer move repaints only the
// loupe's old and new place, as the crosshair repaints only its own.
class TMagnifier : public QObject {
    Q_OBJECT

public:
    static constexpr int kSide = 150;  // logical px, the loupe is square
    static constexpr int kZoom = 4;    // times the view's zoom
    static constexpr double kFactor = kZoom;
    static constexpr int kGap = 24;  // logical px between the pointer and the loupe's nearer corner
    static constexpr const char* kSettingsKey = "view/magnifier";

    // Owned by the picture area; shown on the window's crosshair layer, whose pointer moves it follows.
    TMagnifier(TPictureArea& form, TCrosshairLayer* pointerLayer, QWidget* pictureArea);

    bool IsOn() const { return on_; }
    // On, and beside a pointer over the picture.
    bool IsShown() const { return shown_; }
    // Where the loupe is, in logical px of the crosshair layer.
    QRect Place() const { return place_; }
    // The part of the layer the loupe paints over completely, in logical px: its place, less a pixel
    // at the edges where a fractional display scale puts it across device pixels.
    QRect Covers() const;
    // Remembered between runs.
    void SetOn(bool on);
    void Toggle() { SetOn(!on_); }
    // The pointer moved to pos (logical px of the crosshair layer): the loupe moves beside it and shows it.
    void Follow(QPointF pos);
    void PointerLeft();
    // Points or lines changed: the loupe looks again (its index of points follows the lines' stamps).
    void PointsChanged();

    // The spot a click at pos takes: the device pixel under the pointer, in logical px.
    QPointF ClickSpot(QPointF pos) const;
    // Where the loupe goes for a pointer at pos: beside it, flipped where the area ends; never over pos.
    QRect PlaceFor(QPointF pos) const;
    // Paints the loupe on the crosshair layer where the area being painted reaches into it.
    void Paint(QPainter& painter, const QRegion& exposed);

    QAction* action = nullptr;  // View > Magnifier, also the toolbar toggle

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A point's place, kept beside its neighbours: a look reads the points near the spot in one run.
    struct Entry {
        double relX, relY;
        int line;
    };
    void BuildIndex();
    // The loupe's pixels into loupe (the loupe's size in device pixels, described by Describe): the picture,
    // the points, the markers, the crosshair and the value.
    void Render(QImage& loupe);
    // Gives loupe the scale and dots per metre of the layer it is shown on.
    void Describe(QImage& loupe, double dpr);
    // The picture's pixels under the loupe, with the points' marks over them, into sampled_, reusing what
    // the last look sampled.
    void Sample(const QImage& picture, const TRect& r, double dpr, int side);
    // The marks of the points over grid columns [gx0, gx1) of grid rows [gy0, gy1) of sampled_, as they
    // lie over the whole loupe.
    void MarkRing(const TRect& r, double dpr, int gx0, int gx1, int gy0, int gy1);
    // sampled_ into loupe in the loupe's order.
    void CopySampled(QImage& loupe) const;
    void Hide();

    TPictureArea& form_;
    // The layer the pointer moves over; kept here because its events still arrive while the main window
    // is being destroyed, when form_ may no longer be asked for it.
    QWidget* pointerLayer_ = nullptr;
    bool on_ = false;
    bool shown_ = false;
    QRect place_;
    QPointF spot_;
    QPoint spotDevice_;  // the spot in device px
    // Points bucketed by place on a kCells x kCells grid over the picture (points off the picture go to
    // the border cells), so a look touches only the points near the spot.
    static constexpr int kCells = 256;
    std::vector<Entry> entries_;
    std::vector<int> cellStart_;  // kCells * kCells + 1 offsets into entries_
    // The lines' stamps of their points the index was built from, the same now, and the builds so far.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> indexedStamps_, stamps_;
    std::uint64_t indexBuilds_ = 0;
    QImage image_;  // the loupe in device pixels where it is not drawn in place, reused from one look to the
                    // next
    // The picture's pixels under the loupe alone, and what they were sampled for: the picture, the view,
    // the scale and the loupe pixel grid index of the first row and column.
    struct SampleKey {
        qint64 picture = 0;
        TRect view;
        double dpr = 0;
        int side = 0;
        std::vector<QRgb> colours;  // the lines' colours
        std::uint64_t index = 0;    // the index of the points' places it was marked from (its build)
    };
    QImage sampled_;
    SampleKey sampledKey_;
    QPoint sampledAt_;
    static constexpr int kPad = 64;  // grid columns the ring holds beyond the loupe's
    int windowX_ = 0;                // the grid index of the first column the ring holds
    // The ring's right and left edges the columns beyond were last asked for at.
    int prefetchedRight_ = 0, prefetchedLeft_ = 0;
    std::vector<int> columns_, rows_;
    // What columns_ was worked out for.
    struct ColumnsKey {
        int gx0 = 0, gx1 = 0, bytes = 0, width = 0;
        double step = 0, origin = 0, centre = 0;
        bool operator==(const ColumnsKey&) const = default;
    };
    ColumnsKey columnsKey_;
    // The layer's dots per metre, and the screen and scale they were asked for.
    const QScreen* dotsFor_ = nullptr;
    double dotsDpr_ = 0;
    int dotsX_ = 0, dotsY_ = 0;
    std::vector<QRgb> colours_;  // each line's, for the look being drawn
    int ringWidth_ = 0;
};
