// The guide line: a status panel after the design's three that always says what a click on the picture
// does now and what comes next; the mode buttons shown pressed while their mode is on; and, while there
// is no picture, a hint on the empty picture area. It follows the main window's mode, the document's
// announcements and the dialogs opening and closing; the main window only creates it.
#pragma once

#include "core/PickMode.h"

#include <QObject>
#include <QString>

class QLabel;
class TForm1;

// What the guide line's text depends on.
struct GuideState {
    bool pictureLoaded = false;
    PickMode mode = pmNone;
    bool calibrationComplete = false;  // every reference point picked and the values set
    bool scaleDialogOpen = false;
    bool hasCurrentLine = false;
    QString currentLineName;
};

// The text of the guide line in a state.
QString GuideText(const GuideState& state);

class GuideLine : public QObject {
    Q_OBJECT

public:
    // Adds the panel to the form's status bar and the hint to its picture area.
    explicit GuideLine(TForm1& form);

    QString Text() const;
    QLabel* Panel() const { return panel_; }
    QLabel* EmptyHint() const { return hint_; }
    // Brings the text, the buttons and the hint up to date with the window.
    void Refresh();
    // After a left press on the picture that the current tool was given: when it changed nothing, the
    // guide line says why until the next change of the window's state.
    void PressHandled(bool onPicture);
    // Says what a command just did (an export: the file and the points written) until the next change.
    void Confirm(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GuideState State() const;
    void RefreshLater();
    void DropOffer();
    TForm1& form_;
    QLabel* panel_ = nullptr;
    QLabel* hint_ = nullptr;
    class QPushButton* offer_ = nullptr;  // the once-only offer of Windows Beside the Picture
    bool refreshQueued_ = false;
};
