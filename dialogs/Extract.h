// Edit > Extract…: a non-modal dialog that finds a curve, a traced path or the markers of one colour in the
// picture and adds them to the current line. The colour is picked with an eyedropper on the picture or
// from the picture's own line colours (Find Colours), an area may be dragged on it and a mask painted with
// a brush and an eraser; a live preview tints the matching pixels and shows the points that would be
// captured, with those that leave their neighbours' trend marked. Extract All puts each found colour
// into a line of its own. The searches run off the GUI thread; a newer request cancels an older one.
#pragma once

#include "extract/ColourClusters.h"
#include "extract/Extraction.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class QToolButton;
class TExtractTool;
class TPictureArea;

class TExtractDialog : public QDialog {
    Q_OBJECT

public:
    // window: the one that shows the picture (area), the dialog's owner.
    TExtractDialog(TPictureArea& area, QWidget* window);
    ~TExtractDialog() override;

    ExtractOptions Options() const;
    // The points the last finished search found for the present options, and whether one is running.
    const std::vector<RelPoint>& PreviewPoints() const { return points_; }
    bool Busy() const { return busy_; }

    // The eyedropper: the colour of the picture pixel under a position of the picture area.
    void PickColourAt(QPointF viewPosition);
    // A rectangle in picture pixels; an empty one: the whole picture.
    void SetArea(const QRect& area);
    // "Capture": the points go to the current line as one step; waits for a running search first. A
    // second press for the same result, while its points are still in that line, adds nothing and says so.
    void CaptureClick();

    // The indices of the preview's points that leave their neighbours' trend (Curve and Path).
    const std::vector<int>& Outliers() const { return outliers_; }
    // "Drop Outliers": those points leave the preview.
    void DropOutliers();
    // "Find Colours": the line colours of the searched area, as swatches; a swatch's click picks it.
    void FindColours();
    const std::vector<ColourCluster>& FoundColours() const { return colours_; }
    void PickColour(const QColor& colour);
    // "Extract All": every found colour into a new line named after it, as one step.
    void ExtractAll();
    bool ExtractingAll() const { return extractingAll_; }
    // Sized to its contents and moved, where it must be, to lie wholly on its screen.
    void KeepOnScreen();

signals:
    // A search finished and its points are shown.
    void PreviewUpdated();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ColourChanged();
    void OptionsChanged();
    void StartSearch();
    void SearchFinished(int generation, std::vector<RelPoint> points);
    void ShowProgress();
    void Capture();
    bool MayCapture();
    bool ResultCaptured() const;
    void ShowColour();
    void ShowOutliers();
    void ExtractAllFinished(std::vector<std::pair<QColor, std::vector<RelPoint>>> found);

    // The picture area while its window lives.
    TPictureArea* Area() const { return window_ ? pictureArea_ : nullptr; }
    QPointer<QWidget> window_;
    TPictureArea* pictureArea_;
    std::unique_ptr<TExtractTool> tool_;
    QColor colour_;
    std::optional<QPointF> seed_;  // the eyedropper click, picture pixels
    QRect area_;

    QToolButton* btnEyedropper = nullptr;
    QLabel* lblSwatch = nullptr;
    QLabel* lblColourHex = nullptr;
    QSlider* sldTolerance = nullptr;
    QSpinBox* spnTolerance = nullptr;
    QComboBox* cbbMode = nullptr;
    QDoubleSpinBox* spnSpacing = nullptr;
    QToolButton* btnArea = nullptr;
    QPushButton* btnWholePicture = nullptr;
    QLabel* lblArea = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* prgExtract = nullptr;
    QToolButton* btnBrush = nullptr;
    QToolButton* btnEraser = nullptr;
    QSpinBox* spnBrush = nullptr;
    QPushButton* btnClearMask = nullptr;
    QPushButton* btnFindColours = nullptr;
    QWidget* wgtSwatches = nullptr;
    QGridLayout* swatchGrid_ = nullptr;
    QPushButton* btnExtractAll = nullptr;
    QLabel* lblOutliers = nullptr;
    QPushButton* btnDropOutliers = nullptr;
    QPushButton* btnCapture = nullptr;
    QPushButton* btnClose = nullptr;

    // Searches: each has a generation number; one whose number is no longer the latest stops.
    struct Shared {
        std::atomic<int> generation{0};
        std::atomic<int> progress{0};
        std::atomic<bool> closing{false};  // stops Extract All
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    QTimer* debounce_ = nullptr;
    QTimer* progressPoll_ = nullptr;
    QElapsedTimer busyFor_;
    bool busy_ = false;
    bool capturePending_ = false;
    std::vector<RelPoint> points_;
    std::vector<int> outliers_;
    std::vector<ColourCluster> colours_;
    bool extractingAll_ = false;
    // The step of the last capture, while the preview still shows what it captured.
    const void* capturedStep_ = nullptr;
    int capturedIndex_ = -1;
    const void* capturedLine_ = nullptr;
    QThreadPool pool_;  // last member: it waits for its search before the others go

    friend class TExtractTool;
};

// The open Extract dialog, if any.
extern QPointer<TExtractDialog> ExtractDialog;
// Opens the dialog (or brings the open one forward).
void ShowExtractDialog(TPictureArea& area, QWidget* window);
