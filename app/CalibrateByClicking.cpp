#include "app/CalibrateByClicking.h"

#include "app/GuideLine.h"
#include "app/Unit1.h"
#include "core/NumberText.h"
#include "dialogs/Scale.h"
#include "document/Document.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char* const kAxisPoints[4] = {"Xmin", "Xmax", "Ymin", "Ymax"};

bool ReadValue(const QLineEdit* box, double& value, QString& problem) {
    if (TryStrToFloat(Trim(box->text()), value, TForm1::DecimalSeparator())) return true;
    problem = QStringLiteral("'%1' is not a number.").arg(box->text());
    return false;
}

}  // namespace

CalibrateByClicking::CalibrateByClicking(TForm1& form) : QObject(&form), form_(form) {}

// The main window clears its picture tool before its children go; the value box is one of them.
CalibrateByClicking::~CalibrateByClicking() = default;

void CalibrateByClicking::SetOn(bool on) {
    if (on && !form_.PictureLoaded()) on = false;
    if (on == on_) {
        if (action && action->isChecked() != on) action->setChecked(on);
        return;
    }
    on_ = on;
    step_ = 0;
    perspective_ = form_.document().calibration.perspective;
    delete box_.data();
    if (on) {
        // Another tool that had the pointer gives it up; no mode picks or captures meanwhile.
        form_.SetMode(pmNone);
        form_.SetPictureTool(this);
    } else if (form_.PictureTool() == this) {
        form_.SetPictureTool(nullptr);
    }
    if (action && action->isChecked() != on) action->setChecked(on);
    if (form_.guide) form_.guide->Refresh();
}

int CalibrateByClicking::StepCount() const {
    return 4;
}

QString CalibrateByClicking::StepName() const {
    return perspective_ ? QStringLiteral("perspective point %1").arg(step_ + 1)
                        : QStringLiteral("the %1 reference point").arg(QLatin1String(kAxisPoints[step_]));
}

QString CalibrateByClicking::GuideText() const {
    if (box_)
        return QStringLiteral("Type the value of %1 and press Enter (Escape: click again).").arg(StepName());
    if (perspective_)
        return QStringLiteral("Calibrate by clicking: click perspective point %1 of 4 on the picture.")
            .arg(step_ + 1);
    const bool x = step_ < 2;
    return QStringLiteral("Calibrate by clicking: click a point of known value on the %1 axis (%2).")
        .arg(x ? QStringLiteral("X") : QStringLiteral("Y"), QLatin1String(kAxisPoints[step_]));
}

bool CalibrateByClicking::MouseDown(QMouseEvent* event, QPointF pos) {
    // Pans (middle button, Ctrl with the left) and the other buttons keep their own handling.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ControlModifier)) return false;
    // Where the press is, as the window's own handlers would note it before asking about the picture.
    form_.pointerPos = pos;
    form_.mouseX = static_cast<int>(std::floor(pos.x()));
    form_.mouseY = static_cast<int>(std::floor(pos.y()));
    if (!form_.PointerOnPicture()) {
        if (form_.guide) form_.guide->Panel()->setText(QStringLiteral("That click was outside the picture."));
        return true;
    }
    if (box_) return true;  // one point at a time: the open box wants its value first
    picked_ = form_.PointerRelative();
    AskValue(form_.PointerLayer()->mapToGlobal(pos.toPoint()));
    return true;
}

bool CalibrateByClicking::KeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || box_) return false;
    SetOn(false);
    return true;
}

void CalibrateByClicking::AskValue(QPoint near) {
    auto* box = new QDialog(&form_, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box->setObjectName(QStringLiteral("calibrationValueBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Calibrate by Clicking"));
    auto* layout = new QVBoxLayout(box);
    prompt_ = new QLabel(QStringLiteral("The chart value at %1:").arg(StepName()), box);
    layout->addWidget(prompt_);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const Calibration& c = form_.document().calibration;
    const bool firstOfAxis = !perspective_ && (step_ == 0 || step_ == 2);
    const bool xAxis = perspective_ || step_ < 2;
    value_ = new QLineEdit(box);
    value_->setObjectName(QStringLiteral("edtValue"));
    form->addRow(perspective_ ? QStringLiteral("X value:")
                              : QStringLiteral("%1 value:").arg(QLatin1String(kAxisPoints[step_])),
                 value_);
    valueY_ = nullptr;
    log_ = logY_ = nullptr;
    if (perspective_) {
        valueY_ = new QLineEdit(box);
        valueY_->setObjectName(QStringLiteral("edtValueY"));
        form->addRow(QStringLiteral("Y value:"), valueY_);
    }
    if (firstOfAxis || (perspective_ && step_ == 0)) {
        log_ = new QCheckBox(QStringLiteral("Log X axis"), box);
        log_->setObjectName(QStringLiteral("chkLog"));
        if (!xAxis || (!perspective_ && step_ == 2)) log_->setText(QStringLiteral("Log Y axis"));
        log_->setChecked((xAxis ? c.xScale : c.yScale) == AxisScale::Log10);
        layout->addWidget(log_);
        if (perspective_) {
            logY_ = new QCheckBox(QStringLiteral("Log Y axis"), box);
            logY_->setObjectName(QStringLiteral("chkLogY"));
            logY_->setChecked(c.yScale == AxisScale::Log10);
            layout->addWidget(logY_);
        }
    }
    problem_ = new QLabel(box);
    problem_->setObjectName(QStringLiteral("lblProblem"));
    problem_->setStyleSheet(QStringLiteral("color: #c00000"));
    problem_->hide();
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, box);
    layout->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // Enter accepts (the default button), Escape cancels: the point is not taken and may be clicked again.
    connect(buttons, &QDialogButtonBox::accepted, this, &CalibrateByClicking::Accept);
    connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::close);
    connect(box, &QObject::destroyed, this, [this] {
        box_ = nullptr;  // what is left of the box is no dialog any more
        if (form_.guide) form_.guide->Refresh();
        form_.PointerLayer()->update();
    });
    box_ = box;
    box->adjustSize();
    // Beside the click, inside the screen.
    QPoint at = near + QPoint(16, 16);
    if (const QScreen* screen = form_.screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::min(at.x(), area.right() - box->width()));
        at.setY(std::min(at.y(), area.bottom() - box->height()));
    }
    box->move(at);
    box->show();
    box->activateWindow();
    value_->setFocus();
    if (form_.guide) form_.guide->Refresh();
}

void CalibrateByClicking::Accept() {
    if (!box_) return;
    Calibration next = form_.document().calibration;
    double v = 0, w = 0;
    QString problem;
    bool ok = ReadValue(value_, v, problem) && (!valueY_ || ReadValue(valueY_, w, problem));
    const auto refuse = [&](const QString& text) {
        problem_->setText(text);
        problem_->show();
        box_->adjustSize();
    };
    if (!ok) return refuse(problem);
    if (log_)
        (perspective_ || step_ < 2 ? next.xScale : next.yScale) =
            log_->isChecked() ? AxisScale::Log10 : AxisScale::Linear;
    if (logY_) next.yScale = logY_->isChecked() ? AxisScale::Log10 : AxisScale::Linear;
    const bool logX = next.xScale == AxisScale::Log10, logY = next.yScale == AxisScale::Log10;
    QString step;
    if (perspective_) {
        if ((logX && v <= 0) || (logY && w <= 0))
            return refuse(QStringLiteral("A log axis takes only values above 0."));
        PerspectivePoint& p = next.perspectivePoints[std::size_t(step_)];
        p.ref = picked_, p.set = true, p.x = v, p.y = w;
        next.perspective = true;
        step = QStringLiteral("Calibrate Point %1").arg(step_ + 1);
    } else {
        const bool x = step_ < 2;
        if ((x ? logX : logY) && v <= 0)
            return refuse(QStringLiteral("A log axis takes only values above 0."));
        if (step_ == 1 && !(v > next.xMinValue))
            return refuse(QStringLiteral("Xmax must be larger than Xmin (%1).")
                              .arg(FloatToStr(next.xMinValue, TForm1::DecimalSeparator())));
        if (step_ == 3 && !(v > next.yMinValue))
            return refuse(QStringLiteral("Ymax must be larger than Ymin (%1).")
                              .arg(FloatToStr(next.yMinValue, TForm1::DecimalSeparator())));
        switch (step_) {
            case 0:
                next.xMinRef = picked_, next.xMinSet = true, next.xMinValue = v;
                break;
            case 1:
                next.xMaxRef = picked_, next.xMaxSet = true, next.xMaxValue = v;
                break;
            case 2:
                next.yMinRef = picked_, next.yMinSet = true, next.yMinValue = v;
                break;
            default:
                next.yMaxRef = picked_, next.yMaxSet = true, next.yMaxValue = v;
                break;
        }
        // Values picked before that the new one contradicts are put right by picking them again.
        if (step_ == 0 && next.xMaxSet && !(next.xMaxValue > v)) next.xMaxSet = false;
        if (step_ == 2 && next.yMaxSet && !(next.yMaxValue > v)) next.yMaxSet = false;
        next.perspective = false;
        step = QStringLiteral("Calibrate %1").arg(QLatin1String(kAxisPoints[step_]));
    }
    box_->close();
    form_.document().ApplyCalibration(next, step);
    if (Form2) {
        Form2->ShowScale(next.xMinValue, next.xMaxValue, next.yMinValue, next.yMaxValue);
        Form2->ShowCalibrationOptions(next);
    }
    if (++step_ >= StepCount()) return Finish();
    if (form_.guide) form_.guide->Refresh();
}

void CalibrateByClicking::Finish() {
    SetOn(false);
    form_.FocusMainWindow();
}
