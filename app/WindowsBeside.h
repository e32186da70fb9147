// View > Windows Beside the Picture (remembered): the data, scale and extract windows open beside the
// main window where the screen has room, never over the picture (the main window moves aside when the
// screen has room for both only that way), and come back where the user last put them; a fitted view
// stays fitted when the main window is resized or maximised (a zoomed view keeps its zoom). Off, the
// windows open centred on the main window and the view keeps its rectangle, as before.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QAction;
class QWidget;
class TForm1;

class WindowsBeside : public QObject {
    Q_OBJECT

public:
    explicit WindowsBeside(TForm1& form);
    QAction* action = nullptr;  // View > Windows Beside the Picture, checkable
    bool IsOn() const;
    void SetOn(bool on);

    // Where a window of `size` (its frame) opens beside `main` (the main window's frame) on a screen
    // whose free area is `screen`: on the right, else on the left; when neither side has room but the
    // screen is wide enough for both, `mainMovedTo` is where the main window goes so the window fits on
    // its right. Returns false when the screen is too narrow for both.
    static bool PlaceBeside(const QRect& main, QSize size, const QRect& screen, QPoint& at,
                            QPoint& mainMovedTo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Ours(const QObject* watched) const;
    void Place(QWidget* window);
    TForm1& form_;
};
