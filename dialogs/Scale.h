// The scale dialog: the four axis values and the buttons that arm picking of the reference points.
#pragma once

#include "core/Calibration.h"

#include <QDialog>
#include <QPointer>

#include <memory>

namespace Ui {
class TForm2;
}
class QFrame;
class QKeyEvent;
class QLabel;
class QProgressDialog;
class QPushButton;
struct AxesProposal;

class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(QWidget* owner);
    ~TForm2() override;

    // Fills the four boxes ("0.##########") and the four "Current" labels (FloatToStr); on an axis of
    // dates (as the section's settings say) both show dates.
    void ShowScale(double xMin, double xMax, double yMin, double yMax);

    void btn1Click();  // Update Scale
    void btn2Click();  // Cancel
    void btn3Click();  // Get Screen Point: Xmin
    void btn4Click();  // Get Screen Point: Xmax
    void btn5Click();  // Get Screen Point: Ymin
    void btn6Click();  // Get Screen Point: Ymax
    void btn7Click();  // Close

    // ---- log axes and the perspective calibration, in a section that opens below the designed dialog ----
    // Sets the Log boxes, the way of calibrating and the four perspective points' values.
    void ShowCalibrationOptions(const Calibration& calibration);
    void btnMoreClick();                 // opens or closes the section
    void PerspectivePickClick(int index);  // Get Screen Point of perspective point index (0..3)
    bool MoreShown() const;
    // "Keep the calibration settings for the next picture" (remembered): a new picture keeps the Log
    // boxes and the way of calibrating; otherwise it starts with linear axes and two points per axis.
    static bool KeepCalibrationSettings();
    class QCheckBox* keepSettings = nullptr;

    // ---- Detect Axes (dialogs/Scale.cpp, at its end), in a section that opens at the dialog's foot ----
    // Reads the calibration off the picture on another thread, with a progress window that can cancel
    // it; the proposal is filled into the boxes and shown on the picture, and Apply makes it the
    // calibration. A refused axis is said so in the section, with what was read.
    void DetectAxesClick();
    void ApplyAxesClick();
    bool DetectionRunning() const { return axesRun_ != nullptr; }
    // The proposal of the last finished detection; null before one and after Apply.
    const AxesProposal* Proposal() const { return proposal_.get(); }
    QPushButton* btnDetectAxes = nullptr;
    QPushButton* btnApplyAxes = nullptr;
    QLabel* lblAxes = nullptr;
    QFrame* pnlAxes = nullptr;
    QProgressDialog* dlgDetectAxesProgress = nullptr;

    std::unique_ptr<Ui::TForm2> ui;
    // What each axis holds and how its dates are shown (in the section below the designed dialog).
    class DateAxisOptions* dateAxes = nullptr;

public slots:
    // Escape closes the dialog as its Close button does.
    void reject() override { close(); }

protected:
    void closeEvent(class QCloseEvent* event) override;  // FormClose
    void keyPressEvent(class QKeyEvent* event) override;

private:
    struct AxesRun;
    void SetUpDetectAxes();
    void DetectionFinished(std::shared_ptr<AxesRun> run);
    void FitHeight();  // the designed height, plus the sections that are open
    std::shared_ptr<AxesRun> axesRun_;
    std::shared_ptr<const AxesProposal> proposal_;
    qint64 proposalPictureKey_ = 0;

    void ShowCurrentLabels(double xMin, double xMax, double yMin, double yMax);
    void StartPicking(int mode);
    // Reads the section's settings into next on top of the typed axis values; false after a warning.
    bool ReadCalibrationOptions(Calibration& next);
};

extern QPointer<TForm2> Form2;

// What the secondary windows share: the designed look and the handling of Enter on a button.
namespace DialogLook {
// The designed font on the whole dialog and blue bold on the given labels.
void ApplyDesignFont(QWidget* dialog);
void MakeBlueBold(QLabel* label, int pixelHeight);
// Enter on a focused button presses it, as the buttons do in the designed look; the dialogs have no
// default button, so Enter elsewhere does nothing.
bool PressFocusedButton(QWidget* dialog, QKeyEvent* event);
}  // namespace DialogLook
