// The magnifier: a loupe beside the pointer that shows the picture around the spot a click would take,
// enlarged without smoothing, with the captured points, the reference markers and the chart value there.
#pragma once

#include "core/Data.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <vector>

class TForm1;
class QAction;

class TMagnifier : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 150;      // logical px, the loupe is square
    static constexpr double kFactor = 4;   // times the view's zoom
    static constexpr int kGap = 24;        // logical px between the pointer and the loupe's nearer corner
    static constexpr const char* kSettingsKey = "view/magnifier";

    // A child of the picture area, above the crosshair layer; takes no pointer events.
    TMagnifier(TForm1& form, QWidget* pictureArea);

    bool IsOn() const { return on_; }
    // Remembered between runs.
    void SetOn(bool on);
    void Toggle() { SetOn(!on_); }
    // The pointer moved to pos (logical px of the picture area): the loupe moves beside it and shows it.
    void Follow(QPointF pos);
    void PointerLeft();
    // Points or lines changed: the index of points by place is built again on the next look.
    void PointsChanged() { indexValid_ = false; }

    // The spot a click at pos takes: the device pixel under the pointer, in logical px.
    QPointF ClickSpot(QPointF pos) const;
    // Where the loupe goes for a pointer at pos: beside it, flipped where the area ends; never over pos.
    QRect PlaceFor(QPointF pos) const;

    QAction* action = nullptr;  // View > Magnifier, also the toolbar toggle

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        int line, index;
    };
    void BuildIndex();

    TForm1& form_;
    // The layer the pointer moves over; kept here because its events still arrive while the main window
    // is being destroyed, when form_ may no longer be asked for it.
    QObject* pointerLayer_ = nullptr;
    bool on_ = false;
    QPointF spot_;
    // Points bucketed by place on a kCells x kCells grid over the picture (points off the picture go to
    // the border cells), so a look touches only the points near the spot.
    static constexpr int kCells = 128;
    std::vector<Entry> entries_;
    std::vector<int> cellStart_;  // kCells * kCells + 1 offsets into entries_
    bool indexValid_ = false;
    const void* indexedPicture_ = nullptr;
    std::size_t indexedLines_ = 0;
    QImage patch_;  // the picture pixels under the loupe, reused from one look to the next
};
