// The scale dialog's Detect Axes: the calibration read off the picture (axes/), proposed for the user to
// confirm. The detection runs on a pool thread with one recogniser for the whole run of the program.
#include "dialogs/Scale.h"

#include "app/Unit1.h"
#include "axes/AxisCalibration.h"
#include "axes/AxisDetector.h"
#include "core/NumberText.h"
#include "document/Document.h"
#include "platform/Prompts.h"
#include "ui_Scale.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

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
