// Edit > Detect Axes and its toolbar button, and the proposal drawn over the picture while the scale
// dialog shows it (the detection itself: dialogs/ScaleDetectAxes.cpp, axes/).
#include "app/Unit1.h"
#include "axes/AxisDetector.h"
#include "core/NumberText.h"
#include "dialogs/Scale.h"
#include "document/Document.h"
#include "platform/ExceptionDisplay.h"
#include "platform/Prompts.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QToolButton>

void TForm1::WireAxisCommands() {
    auto* action = new QAction(QIcon(QStringLiteral(":/icons/detect-axes.svg")), tr("Detect Axes"), this);
    action->setObjectName(QStringLiteral("mnuDetectAxes"));
    ui->mnuEdit->addAction(action);
    connect(action, &QAction::triggered, this, [this] { Guarded([this] { DetectAxesClick(); }); });

    // After the existing buttons, before the space that fills the rest of the toolbar.
    auto* button = new QToolButton(ui->rztlbr1);
    button->setObjectName(QStringLiteral("btnDetectAxes"));
    button->setDefaultAction(action);
    button->setFixedSize(26, 26);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tr("Detect Axes"));
    button->setAccessibleName(tr("Detect Axes"));
    QBoxLayout* layout = ui->toolbarLayout;
    int at = layout->count();
    for (int i = 0; i < layout->count(); ++i)
        if (layout->itemAt(i) == ui->toolbarFill) at = i;
    layout->insertWidget(at, button);

    // A proposal belongs to the picture it was read from.
    connect(doc, &Document::pictureReplaced, this, [this] { ShowAxesProposal(nullptr); });
}

void TForm1::DetectAxesClick() {
    if (!PictureLoaded()) {
        MessageDlg(this, tr("Detect Axes needs a picture: import one first."),
                   Prompts::MessageType::Information);
        return;
    }
    btn5Click();  // the scale dialog, where the proposal is shown and applied
    if (Form2) Form2->DetectAxesClick();
}

void TForm1::ShowAxesProposal(std::shared_ptr<const AxesProposal> proposal) {
    if (!proposal && !shownAxesProposal) return;
    shownAxesProposal = std::move(proposal);
    RedrawImage();
}

void TForm1::DrawAxesProposalOverlay(QImage& scene) {
    if (!shownAxesProposal || !doc->sourceImage || doc->sourceImage->isNull()) return;
    const TRect R = DeviceImageRect();
    const double sx = double(R.Right - R.Left) / doc->sourceImage->width();
    const double sy = double(R.Bottom - R.Top) / doc->sourceImage->height();
    // Picture position (pixel centres at i + 0.5) to the scene.
    const auto at = [&](double px, double py) { return QPointF(R.Left + px * sx, R.Top + py * sy); };
    const qreal s = SceneScale();
    QPainter painter(&scene);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(int(11 * s));
    painter.setFont(font);
    const QColor colour(0xd0, 0x20, 0xd0);
    for (const AxisProposal* axis : {&shownAxesProposal->x, &shownAxesProposal->y}) {
        if (!axis->proposed || axis->ticks.empty()) continue;
        const bool yAxis = axis == &shownAxesProposal->y;
        painter.setPen(QPen(colour, 1.5 * s));
        painter.drawLine(at(axis->ticks.front().px, axis->ticks.front().py),
                         at(axis->ticks.back().px, axis->ticks.back().py));
        for (const ProposedTick& t : axis->ticks) {
            const QPointF p = at(t.px, t.py);
            painter.drawEllipse(p, 4 * s, 4 * s);
            const QString text = FloatToStr(t.value, DecimalSeparator());
            const QPointF offset = yAxis ? QPointF(7 * s, 4 * s) : QPointF(-3 * s, -7 * s);
            painter.drawText(p + offset, text);
        }
    }
}
