#include "dialogs/Scale.h"

#include "document/Document.h"

#include "app/Unit1.h"
#include "axes/AxisCalibration.h"
#include "axes/AxisDetector.h"
#include "core/NumberText.h"
#include "dialogs/DateAxisOptions.h"
#include "platform/Colors.h"
#include "platform/Fonts.h"
#include "platform/Prompts.h"
#include "ui_Scale.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>

QPointer<TForm2> Form2;

namespace {
// At most ten decimals, without trailing zeros, for the edit boxes; the "Current" labels use
// FloatToStr instead.
const QString kBoxFormat = QStringLiteral("0.##########");

QString TooFarApartText(const char* axis) {
    return QStringLiteral("The %1 axis values are too far apart: their difference is too large to compute. "
                          "Type values closer together.")
        .arg(QLatin1String(axis));
}

QString DatesNotLogText(const char* axis) {
    return QStringLiteral(
               "The %1 axis holds dates or times, so it cannot be logarithmic. Clear its Log box or "
               "choose Numbers for its values.")
        .arg(QLatin1String(axis));
}

// The text for a value that has no logarithm; with axis "Y", what "Point 2 Y" and value -1 it ends
// in "Point 2 Y is -1."
QString NotPositiveText(const char* axis, const QString& what, double value) {
    return QStringLiteral("The %1 axis is logarithmic, so its values must be greater than 0: %2 is %3.")
        .arg(QLatin1String(axis), what, FloatToStr(value, TForm1::DecimalSeparator()));
}
}  // namespace

namespace DialogLook {

void ApplyDesignFont(QWidget* dialog) {
    dialog->setFont(DesignFont(QStringLiteral("Tahoma"), 10));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one even while an edit box has the focus. Switching both flags off leaves Enter to
    // PressFocusedButton.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void MakeBlueBold(QLabel* label, int pixelHeight) {
    label->setFont(DesignFont(QStringLiteral("Tahoma"), pixelHeight, true));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ToQColor(clBlue));
    label->setPalette(p);
}

// Returns true only when a button was clicked, which tells the caller that the key is used up. For
// another key, or when the focus is on something else or nowhere, it returns false and the caller
// passes the event on.
bool PressFocusedButton(QWidget* dialog, QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    if (auto* button = qobject_cast<QPushButton*>(dialog->focusWidget())) {
        button->click();
        return true;
    }
    return false;
}

}  // namespace DialogLook

TForm2::TForm2(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TForm2>()) {
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(393, 221);
    DialogLook::ApplyDesignFont(this);
    for (QLabel* label : {ui->lbl5, ui->lbl6, ui->lbl7, ui->lbl8}) DialogLook::MakeBlueBold(label, 10);

    connect(ui->btn1, &QPushButton::clicked, this, &TForm2::btn1Click);
    connect(ui->btn2, &QPushButton::clicked, this, &TForm2::btn2Click);
    connect(ui->btn3, &QPushButton::clicked, this, &TForm2::btn3Click);
    connect(ui->btn4, &QPushButton::clicked, this, &TForm2::btn4Click);
    connect(ui->btn5, &QPushButton::clicked, this, &TForm2::btn5Click);
    connect(ui->btn6, &QPushButton::clicked, this, &TForm2::btn6Click);
    connect(ui->btn7, &QPushButton::clicked, this, &TForm2::btn7Click);
    connect(ui->btnMore, &QPushButton::clicked, this, &TForm2::btnMoreClick);
    const QPushButton* pick[4] = {ui->btnP1, ui->btnP2, ui->btnP3, ui->btnP4};
    for (int i = 0; i < 4; ++i)
        connect(pick[i], &QPushButton::clicked, this, [this, i] { PerspectivePickClick(i); });

    // What the axes hold, below the section's other settings.
    dateAxes = new DateAxisOptions(ui->pnlMore);
    dateAxes->move(0, ui->pnlMore->height());
    ui->pnlMore->resize(ui->pnlMore->width(), ui->pnlMore->height() + DateAxisOptions::kHeight);
    // Below the section's settings: whether a new picture keeps them (else it starts with linear axes and
    // two points per axis, whatever the last chart needed).
    keepSettings =
        new QCheckBox(QStringLiteral("Keep the calibration settings for the next picture"), ui->pnlMore);
    keepSettings->setObjectName(QStringLiteral("chkKeepSettings"));
    keepSettings->setGeometry(12, ui->pnlMore->height() + 2, 369, 20);
    ui->pnlMore->resize(ui->pnlMore->width(), ui->pnlMore->height() + 26);
    keepSettings->setChecked(KeepCalibrationSettings());
    connect(keepSettings, &QCheckBox::toggled, this,
            [](bool on) { QSettings().setValue(QStringLiteral("scale/keepCalibrationSettings"), on); });
    // The "Current" labels show the two-point values: not while the four perspective points are in use.
    connect(ui->rdoPerspective, &QRadioButton::toggled, this, [this](bool on) {
        for (QLabel* label : {ui->lbl5, ui->lbl6, ui->lbl7, ui->lbl8}) label->setVisible(!on);
    });
    DialogLook::ApplyDesignFont(this);
    SetUpDetectAxes();
}

bool TForm2::KeepCalibrationSettings() {
    return QSettings().value(QStringLiteral("scale/keepCalibrationSettings"), false).toBool();
}

void TForm2::ShowScale(double xMin, double xMax, double yMin, double yMax) {
    const QChar sep = TForm1::DecimalSeparator();
    const AxisValueFormat xf = dateAxes->XFormat(), yf = dateAxes->YFormat();
    ui->edt1->setText(AxisValueBoxText(xMin, xf, kBoxFormat, sep));
    ui->edt2->setText(AxisValueBoxText(xMax, xf, kBoxFormat, sep));
    ui->edt3->setText(AxisValueBoxText(yMin, yf, kBoxFormat, sep));
    ui->edt4->setText(AxisValueBoxText(yMax, yf, kBoxFormat, sep));
    ShowCurrentLabels(xMin, xMax, yMin, yMax);
}

void TForm2::ShowCurrentLabels(double xMin, double xMax, double yMin, double yMax) {
    const QChar sep = TForm1::DecimalSeparator();
    const AxisValueFormat xf = dateAxes->XFormat(), yf = dateAxes->YFormat();
    const QLocale locale = QLocale::system();
    ui->lbl5->setText(QStringLiteral("Current Xmin : ") + AxisValueText(xMin, xf, locale, sep));
    ui->lbl6->setText(QStringLiteral("Current Xmax : ") + AxisValueText(xMax, xf, locale, sep));
    ui->lbl7->setText(QStringLiteral("Current Ymin : ") + AxisValueText(yMin, yf, locale, sep));
    ui->lbl8->setText(QStringLiteral("Current Ymax : ") + AxisValueText(yMax, yf, locale, sep));
}

// Update Scale. A box that does not convert is reported and ends the attempt: values converted before
// it are neither stored nor shown, so a half-applied calibration never arises.
void TForm2::btn1Click() {
    if (!Form1) return;
    const QChar sep = TForm1::DecimalSeparator();
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    const AxisValueFormat xf = dateAxes->XFormat(), yf = dateAxes->YFormat();
    try {
        xMin = AxisValueOfBox(ui->edt1->text(), xf, sep);
        xMax = AxisValueOfBox(ui->edt2->text(), xf, sep);
        yMin = AxisValueOfBox(ui->edt3->text(), yf, sep);
        yMax = AxisValueOfBox(ui->edt4->text(), yf, sep);
    } catch (const NumberConversionError& e) {
        MessageDlg(this, e.message(), Prompts::MessageType::Warning);
        return;
    }

    // Values whose difference is beyond the range of doubles make every conversion overflow: refuse them
    // before anything is stored.
    for (auto [axis, low, high] : {std::tuple{"X", xMin, xMax}, std::tuple{"Y", yMin, yMax}}) {
        if (!std::isfinite(high - low)) {
            MessageDlg(this, TooFarApartText(axis), Prompts::MessageType::Warning);
            return;
        }
    }

    Calibration next = Form1->document().calibration;
    next.xMinValue = xMin, next.xMaxValue = xMax, next.yMinValue = yMin, next.yMaxValue = yMax;
    if (!ReadCalibrationOptions(next)) return;

    // The message boxes run their own event loop: the dialog or the main window may be gone after them.
    const QPointer<TForm2> self(this);
    if (xMin >= xMax)
        MessageDlg(this, QStringLiteral("\"Xmin\" must smaller than \"Xmax\"!"),
                   Prompts::MessageType::Warning);
    if (yMin >= yMax)
        MessageDlg(this, QStringLiteral("\"Ymin\" must smaller than \"Ymax\"!"),
                   Prompts::MessageType::Warning);
    if (!Form1) return;

    // The picked points stay as they are in the main window; the typed settings replace the others.
    // Exact comparison on purpose: any typed difference, however small, is applied.
    const Calibration& c = Form1->document().calibration;
    next.xMinSet = c.xMinSet, next.xMaxSet = c.xMaxSet, next.yMinSet = c.yMinSet, next.yMaxSet = c.yMaxSet;
    next.xMinRef = c.xMinRef, next.xMaxRef = c.xMaxRef, next.yMinRef = c.yMinRef, next.yMaxRef = c.yMaxRef;
    for (int i = 0; i < 4; ++i) {
        next.perspectivePoints[i].ref = c.perspectivePoints[i].ref;
        next.perspectivePoints[i].set = c.perspectivePoints[i].set;
    }
    const bool changed =
        next.xMinValue != c.xMinValue || next.xMaxValue != c.xMaxValue || next.yMinValue != c.yMinValue ||
        next.yMaxValue != c.yMaxValue || next.xScale != c.xScale || next.yScale != c.yScale ||
        next.perspective != c.perspective || next.xValues != c.xValues || next.yValues != c.yValues ||
        std::any_of(next.perspectivePoints.begin(), next.perspectivePoints.end(),
                    [&, i = 0](const PerspectivePoint& p) mutable {
                        const PerspectivePoint& q = c.perspectivePoints[i++];
                        return p.x != q.x || p.y != q.y;
                    });
    if (changed) Form1->document().ApplyCalibration(next, QStringLiteral("Update Scale"));
    if (self) self->ShowCurrentLabels(xMin, xMax, yMin, yMax);
}

bool TForm2::ReadCalibrationOptions(Calibration& next) {
    next.xScale = ui->chkXLog->isChecked() ? AxisScale::Log10 : AxisScale::Linear;
    next.yScale = ui->chkYLog->isChecked() ? AxisScale::Log10 : AxisScale::Linear;
    next.perspective = ui->rdoPerspective->isChecked();
    next.xValues = dateAxes->XFormat();
    next.yValues = dateAxes->YFormat();
    for (auto [axis, values, scale] :
         {std::tuple{"X", next.xValues, next.xScale}, std::tuple{"Y", next.yValues, next.yScale}}) {
        if (values.IsDate() && scale == AxisScale::Log10) {
            MessageDlg(this, DatesNotLogText(axis), Prompts::MessageType::Warning);
            return false;
        }
    }
    const QChar sep = TForm1::DecimalSeparator();
    // Only the values of the way of calibrating in use are read and checked; the others keep what they
    // were.
    if (next.perspective) {
        const QLineEdit* boxes[4][2] = {{ui->edtPX1, ui->edtPY1}, {ui->edtPX2, ui->edtPY2},
                                        {ui->edtPX3, ui->edtPY3}, {ui->edtPX4, ui->edtPY4}};
        double values[4][2] = {};
        try {
            for (int i = 0; i < 4; ++i)
                for (int k = 0; k < 2; ++k)
                    values[i][k] = AxisValueOfBox(boxes[i][k]->text(), k ? next.yValues : next.xValues, sep);
        } catch (const NumberConversionError& e) {
            MessageDlg(this, e.message(), Prompts::MessageType::Warning);
            return false;
        }
        for (int k = 0; k < 2; ++k) {
            const auto [low, high] = std::minmax({values[0][k], values[1][k], values[2][k], values[3][k]});
            if (!std::isfinite(high - low)) {
                MessageDlg(this, TooFarApartText(k ? "Y" : "X"), Prompts::MessageType::Warning);
                return false;
            }
        }
        for (int k = 0; k < 2; ++k) {
            if ((k ? next.yScale : next.xScale) != AxisScale::Log10) continue;
            for (int i = 0; i < 4; ++i)
                if (!(values[i][k] > 0)) {
                    MessageDlg(this,
                               NotPositiveText(k ? "Y" : "X", QStringLiteral("Point %1 %2").arg(i + 1).arg(k ? 'Y' : 'X'),
                                               values[i][k]),
                               Prompts::MessageType::Warning);
                    return false;
                }
        }
        for (int i = 0; i < 4; ++i) {
            next.perspectivePoints[i].x = values[i][0];
            next.perspectivePoints[i].y = values[i][1];
        }
        return true;
    }
    const struct {
        bool log;
        const char* axis;
        const char* name;
        double value;
    } values[] = {{next.xScale == AxisScale::Log10, "X", "Xmin", next.xMinValue},
                  {next.xScale == AxisScale::Log10, "X", "Xmax", next.xMaxValue},
                  {next.yScale == AxisScale::Log10, "Y", "Ymin", next.yMinValue},
                  {next.yScale == AxisScale::Log10, "Y", "Ymax", next.yMaxValue}};
    for (const auto& v : values) {
        if (v.log && !(v.value > 0)) {
            MessageDlg(this, NotPositiveText(v.axis, QLatin1String(v.name), v.value), Prompts::MessageType::Warning);
            return false;
        }
    }
    return true;
}

void TForm2::ShowCalibrationOptions(const Calibration& c) {
    ui->chkXLog->setChecked(c.xScale == AxisScale::Log10);
    ui->chkYLog->setChecked(c.yScale == AxisScale::Log10);
    (c.perspective ? ui->rdoPerspective : ui->rdoTwoPoints)->setChecked(true);
    dateAxes->Show(c.xValues, c.yValues);
    const QChar sep = TForm1::DecimalSeparator();
    QLineEdit* boxes[4][2] = {{ui->edtPX1, ui->edtPY1}, {ui->edtPX2, ui->edtPY2}, {ui->edtPX3, ui->edtPY3},
                              {ui->edtPX4, ui->edtPY4}};
    for (int i = 0; i < 4; ++i) {
        boxes[i][0]->setText(AxisValueBoxText(c.perspectivePoints[i].x, c.xValues, kBoxFormat, sep));
        boxes[i][1]->setText(AxisValueBoxText(c.perspectivePoints[i].y, c.yValues, kBoxFormat, sep));
    }
    // A calibration that uses the section shows it open.
    if ((c.perspective || c.xScale != AxisScale::Linear || c.yScale != AxisScale::Linear ||
         c.xValues.IsDate() || c.yValues.IsDate()) &&
        !MoreShown())
        btnMoreClick();
}

bool TForm2::MoreShown() const {
    // Enabled rather than visible is the test, because a child of a dialog not yet shown counts as
    // invisible, and ShowCalibrationOptions asks before the first show().
    return ui->pnlMore->isEnabled();
}

// The section below the designed dialog: the dialog grows to show it and shrinks back to its designed
// size without it.
void TForm2::btnMoreClick() {
    const bool show = !MoreShown();
    ui->pnlMore->setEnabled(show);
    ui->pnlMore->setVisible(show);
    ui->btnMore->setText(show ? QStringLiteral("<< Less") : QStringLiteral("More >>"));
    FitHeight();
}

void TForm2::PerspectivePickClick(int index) {
    // Relies on the four perspective modes being consecutive in PickMode: index 2 gives
    // pmPerspective1 + 2, the mode for the third point.
    StartPicking(pmPerspective1 + index);
}

void TForm2::btn2Click() {
    close();
}

void TForm2::StartPicking(int mode) {
    if (!Form1 || !Form1->document().sourceImage) return;
    Form1->SetMode(static_cast<PickMode>(mode));
    Form1->FocusMainWindow();
}

void TForm2::btn3Click() {
    StartPicking(pmXmin);
}
void TForm2::btn4Click() {
    StartPicking(pmXmax);
}
void TForm2::btn5Click() {
    StartPicking(pmYmin);
}
void TForm2::btn6Click() {
    StartPicking(pmYmax);
}

void TForm2::btn7Click() {
    if (Form1) {
        Form1->SetMode(pmNone);
        Form1->FocusMainWindow();
    }
    close();
}

void TForm2::closeEvent(QCloseEvent* event) {
    if (Form1) {
        Form1->SetMode(pmNone);
        Form1->FocusMainWindow();
    }
    event->accept();
    // The window is deleted later (WA_DeleteOnClose); from now on it counts as gone, so "Set the Scale"
    // creates a fresh one instead of showing this one again before the deletion.
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // Enter in a value box applies the values, as Update Scale does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        qobject_cast<QLineEdit*>(focusWidget())) {
        btn1Click();
        return;
    }
    if (!DialogLook::PressFocusedButton(this, event)) QDialog::keyPressEvent(event);
}

// "Set the Scale": a new dialog shows the values in force; an open one only comes forward and keeps
// whatever has been typed into it.
void TForm1::btn5Click() {
    if (!Form2) {
        Form2 = new TForm2(this);
        // The options first: the boxes show dates on an axis of dates.
        Form2->ShowCalibrationOptions(doc->calibration);
        Form2->ShowScale(doc->calibration.xMinValue, doc->calibration.xMaxValue, doc->calibration.yMinValue,
                         doc->calibration.yMaxValue);
    }
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

// ================================================================ Detect Axes
// The scale dialog's Detect Axes: the calibration read off the picture (axes/), proposed for the user to
// confirm. The detection runs on a pool thread with one recogniser for the whole run of the program.

namespace {

constexpr int kDesignedHeight = 221, kAxesSectionHeight = 66;

// The recogniser, loaded on first use and kept for the program's run; one detection at a time.
std::mutex detectorMutex;
AxisDetector& SharedDetector() {
    static AxisDetector detector;  // throws when the English data is missing; tried again next time
    return detector;
}

QString AxisText(const char* name, const AxisProposal& axis) {
    const QChar sep = TForm1::DecimalSeparator();
    if (axis.proposed) {
        const auto [low, high] = std::minmax_element(
            axis.ticks.begin(), axis.ticks.end(),
            [](const ProposedTick& a, const ProposedTick& b) { return a.value < b.value; });
        return QStringLiteral("%1 axis: %2, %3 ticks from %4 to %5, within %6 px.")
            .arg(QLatin1String(name),
                 axis.scale == AxisScale::Log10 ? QStringLiteral("log") : QStringLiteral("linear"))
            .arg(axis.ticks.size())
            .arg(FloatToStr(low->value, sep), FloatToStr(high->value, sep),
                 FormatFloat(QStringLiteral("0.00"), axis.residual, sep));
    }
    QString text = QStringLiteral("%1 axis refused: %2").arg(QLatin1String(name), axis.reason);
    QStringList read;
    for (const QString& label : axis.labelsRead)
        if (!label.isEmpty()) read << label;
    if (!read.isEmpty()) text += QStringLiteral(" Read: %1.").arg(read.join(QStringLiteral(", ")));
    return text;
}

}  // namespace

struct TForm2::AxesRun {
    std::atomic<int> percent{0};
    std::atomic<bool> cancel{false};
    AxesProposal proposal;  // written by the pool thread before it hands the run back
    QString error;
    QSize pictureSize;
    qint64 pictureKey = 0;  // the picture read, to tell it from a later one
};

TForm2::~TForm2() {
    if (axesRun_) axesRun_->cancel = true;  // the pool thread finishes on its own; its result goes nowhere
}

void TForm2::SetUpDetectAxes() {
    btnDetectAxes = new QPushButton(QStringLiteral("Detect Axes"), this);
    btnDetectAxes->setObjectName(QStringLiteral("btnDetectAxes"));
    btnDetectAxes->setGeometry(296, 111, 90, 25);
    btnDetectAxes->setAutoDefault(false);
    btnDetectAxes->setAccessibleName(QStringLiteral("Detect axes from the picture"));
    connect(btnDetectAxes, &QPushButton::clicked, this, &TForm2::DetectAxesClick);

    pnlAxes = new QFrame(this);
    pnlAxes->setObjectName(QStringLiteral("pnlAxes"));
    pnlAxes->setFrameShape(QFrame::NoFrame);
    pnlAxes->setGeometry(0, kDesignedHeight, 393, kAxesSectionHeight);
    lblAxes = new QLabel(pnlAxes);
    lblAxes->setObjectName(QStringLiteral("lblAxes"));
    lblAxes->setGeometry(8, 2, 282, kAxesSectionHeight - 4);
    lblAxes->setWordWrap(true);
    lblAxes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblAxes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnApplyAxes = new QPushButton(QStringLiteral("Apply"), pnlAxes);
    btnApplyAxes->setObjectName(QStringLiteral("btnApplyAxes"));
    btnApplyAxes->setGeometry(296, 4, 90, 25);
    btnApplyAxes->setAutoDefault(false);
    btnApplyAxes->setAccessibleName(QStringLiteral("Apply the detected axes"));
    btnApplyAxes->setEnabled(false);
    connect(btnApplyAxes, &QPushButton::clicked, this, &TForm2::ApplyAxesClick);
    pnlAxes->hide();
    for (QWidget* w : {static_cast<QWidget*>(btnDetectAxes), static_cast<QWidget*>(lblAxes),
                       static_cast<QWidget*>(btnApplyAxes)})
        w->setFont(font());
}

void TForm2::FitHeight() {
    const int more = MoreShown() ? ui->pnlMore->height() : 0;
    pnlAxes->move(0, kDesignedHeight + more);
    setFixedSize(393, kDesignedHeight + more + (pnlAxes->isVisible() ? kAxesSectionHeight : 0));
}

void TForm2::DetectAxesClick() {
    if (!Form1 || DetectionRunning()) return;
    const Document& doc = Form1->document();
    if (!doc.sourceImage) {
        MessageDlg(this, QStringLiteral("Detect Axes needs a picture: import one first."),
                   Prompts::MessageType::Information);
        return;
    }
    auto run = std::make_shared<AxesRun>();
    run->pictureSize = doc.sourceImage->size();
    run->pictureKey = doc.sourceImage->cacheKey();
    axesRun_ = run;
    btnDetectAxes->setEnabled(false);
    btnApplyAxes->setEnabled(false);

    dlgDetectAxesProgress = new QProgressDialog(QStringLiteral("Reading the axes off the picture…"),
                                                QStringLiteral("Cancel"), 0, 100, this);
    dlgDetectAxesProgress->setObjectName(QStringLiteral("dlgDetectAxesProgress"));
    dlgDetectAxesProgress->setWindowTitle(QStringLiteral("Detect Axes"));
    dlgDetectAxesProgress->setAttribute(Qt::WA_DeleteOnClose);
    dlgDetectAxesProgress->setAutoClose(false);
    dlgDetectAxesProgress->setAutoReset(false);
    dlgDetectAxesProgress->setMinimumDuration(300);
    dlgDetectAxesProgress->setValue(0);
    connect(dlgDetectAxesProgress, &QProgressDialog::canceled, this, [run] { run->cancel = true; });
    auto* poll = new QTimer(dlgDetectAxesProgress);
    connect(poll, &QTimer::timeout, dlgDetectAxesProgress,
            [dialog = dlgDetectAxesProgress, run] { dialog->setValue(run->percent.load()); });
    poll->start(50);

    // The worker has its own reference to the pixels (Qt's implicit sharing counts it atomically); a new
    // import replaces the document's picture without touching this one.
    const QImage picture = *doc.sourceImage;
    const QPointer<TForm2> self(this);
    QThreadPool::globalInstance()->start([run, picture, self] {
        try {
            const std::lock_guard lock(detectorMutex);
            run->proposal = SharedDetector().Detect(picture, [&run](int percent) {
                run->percent = percent;
                return !run->cancel.load();
            });
        } catch (const std::exception& e) {
            run->error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [run, self] {
                if (self) self->DetectionFinished(run);
            },
            Qt::QueuedConnection);
    });
}

void TForm2::DetectionFinished(std::shared_ptr<AxesRun> run) {
    if (run != axesRun_) return;
    axesRun_.reset();
    // Closing the progress window counts as its Cancel: it is taken down without a word once done.
    if (dlgDetectAxesProgress) {
        dlgDetectAxesProgress->disconnect(this);
        QObject::disconnect(dlgDetectAxesProgress, &QProgressDialog::canceled, nullptr, nullptr);
        dlgDetectAxesProgress->close();
    }
    dlgDetectAxesProgress = nullptr;
    btnDetectAxes->setEnabled(true);
    pnlAxes->show();
    FitHeight();
    if (!run->error.isEmpty()) {
        lblAxes->setText(QStringLiteral("Detect Axes could not run: %1").arg(run->error));
        return;
    }
    if (run->proposal.cancelled) {
        lblAxes->setText(QStringLiteral("Detect Axes was cancelled; the calibration is unchanged."));
        return;
    }
    const AxesProposal& p = run->proposal;
    lblAxes->setText(AxisText("X", p.x) + u'\n' + AxisText("Y", p.y));
    if (!p.x.proposed && !p.y.proposed) {
        proposal_.reset();
        if (Form1) Form1->ShowAxesProposal(nullptr);
        return;
    }
    auto proposal = std::make_shared<AxesProposal>(p);
    proposal_ = proposal;
    proposalPictureKey_ = run->pictureKey;
    // The proposed values in the boxes, as the user would type them; Apply puts them in force.
    if (Form1) {
        const Calibration next = ProposedCalibration(p, run->pictureSize, Form1->document().calibration);
        const QChar sep = TForm1::DecimalSeparator();
        ui->edt1->setText(FormatFloat(QStringLiteral("0.##########"), next.xMinValue, sep));
        ui->edt2->setText(FormatFloat(QStringLiteral("0.##########"), next.xMaxValue, sep));
        ui->edt3->setText(FormatFloat(QStringLiteral("0.##########"), next.yMinValue, sep));
        ui->edt4->setText(FormatFloat(QStringLiteral("0.##########"), next.yMaxValue, sep));
        ui->chkXLog->setChecked(next.xScale == AxisScale::Log10);
        ui->chkYLog->setChecked(next.yScale == AxisScale::Log10);
        Form1->ShowAxesProposal(proposal);
    }
    btnApplyAxes->setEnabled(true);
}

void TForm2::ApplyAxesClick() {
    if (!Form1 || !proposal_) return;
    Document& doc = Form1->document();
    if (!doc.sourceImage || doc.sourceImage->cacheKey() != proposalPictureKey_) {
        proposal_.reset();
        btnApplyAxes->setEnabled(false);
        Form1->ShowAxesProposal(nullptr);
        MessageDlg(
            this,
            QStringLiteral("The picture has changed since Detect Axes read it: press Detect Axes again."),
            Prompts::MessageType::Information);
        return;
    }
    const Calibration next = ProposedCalibration(*proposal_, doc.sourceImage->size(), doc.calibration);
    proposal_.reset();
    btnApplyAxes->setEnabled(false);
    Form1->ShowAxesProposal(nullptr);
    doc.ApplyCalibration(next, QStringLiteral("Detect Axes"), CalibrationMethod::DetectAxes);
    ShowScale(next.xMinValue, next.xMaxValue, next.yMinValue, next.yMaxValue);
    ShowCalibrationOptions(next);
}
