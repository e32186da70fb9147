// The commands beyond the designed ones, each with its menu entries and toolbar buttons: undo, redo and
// the keys of the Edit menu, Select Points, the magnifier, the calibration grid, Extract, Export Table
// and Copy Points, Detect Axes; and how the window follows the document's changes.
#include "app/Unit1.h"

#include "app/ErrorBarTool.h"
#include "app/Magnifier.h"
#include "app/SceneWidgets.h"
#include "app/SelectTool.h"
#include "axes/AxisDetector.h"
#include "core/NumberText.h"
#include "dialogs/DATAForm.h"
#include "dialogs/ExportTable.h"
#include "dialogs/Extract.h"
#include "dialogs/PointGrid.h"
#include "dialogs/Scale.h"
#include "document/Document.h"
#include "edit/LineCommands.h"
#include "edit/PointCommands.h"
#include "output/CalibrationGrid.h"
#include "output/CsvExport.h"
#include "output/TableExport.h"
#include "platform/ExceptionDisplay.h"
#include "platform/Prompts.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QToolButton>
#include <QUndoStack>
#include <algorithm>
#include <set>

// ================================================================
// Changes the user can take back: how the window follows the document's changes, the Edit menu and the
// keys that undo, redo, nudge and delete.

void TForm1::FollowDocument() {
    // The scene: only what changed is drawn again where that gives the pixels of a full composition.
    // (The selection, the magnifier and the data dialog follow the document themselves.)
    Document* d = doc;
    connect(d, &Document::pointsAppended, this,
            [this](const DataPointList* line, int first) { PointsAdded(line, first); });
    connect(d, &Document::pointsRemovedFromEnd, this,
            [this](const DataPointList* line) { LastPointsRemoved(line); });
    connect(
        d, &Document::pointsMoving, this,
        [this](const DataPointList* line, const std::vector<int>& indices) { PointsMoving(line, indices); });
    connect(
        d, &Document::pointsMoved, this,
        [this](const DataPointList* line, const std::vector<int>& indices) { PointsMoved(line, indices); });
    connect(d, &Document::pointsReplaced, this, [this] { RedrawImage(); });
    for (auto signal : {&Document::lineAdded, &Document::lineRemoved, &Document::lineRestyled})
        connect(d, signal, this, [this] { RedrawImage(); });
    connect(d, &Document::pictureReplaced, this, [this] { RedrawImage(); });
    connect(d, &Document::calibrationChanged, this, [this] {
        RedrawImage();
        pb1->update();
    });
}

void TForm1::WireEditing() {
    undoAction = doc->undoStack->createUndoAction(this, QStringLiteral("Undo"));
    undoAction->setObjectName(QStringLiteral("actUndo"));
    undoAction->setShortcut(QKeySequence::Undo);
    redoAction = doc->undoStack->createRedoAction(this, QStringLiteral("Redo"));
    redoAction->setObjectName(QStringLiteral("actRedo"));
    redoAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The keys arrive through FormKeyDown like every key of the window (so Ctrl+Z keeps working as it
    // always has); the menu only shows them.
    for (QAction* a : {undoAction, redoAction}) a->setShortcutContext(Qt::WidgetShortcut);
    ui->mnuEdit->addAction(undoAction);
    ui->mnuEdit->addAction(redoAction);
    ui->mnuEdit->addSeparator();

    // Edit > Select Points, and its toolbar toggle.
    selectTool = new TSelectTool(*this, this);
    selectTool->action = ui->mnuEdit->addAction(QIcon(QStringLiteral(":/icons/select-points.svg")),
                                                QStringLiteral("Select Points"));
    selectTool->action->setObjectName(QStringLiteral("actSelectPoints"));
    selectTool->action->setCheckable(true);
    connect(selectTool->action, &QAction::toggled, selectTool, [this](bool on) { selectTool->SetOn(on); });
    AddToolbarToggle(selectTool->action);

    // Edit > Capture Error Bars: the two take the pointer in turn.
    errorBarTool = new TErrorBarTool(*this, this);
    errorBarTool->action = ui->mnuEdit->addAction(QStringLiteral("Capture Error Bars"));
    errorBarTool->action->setObjectName(QStringLiteral("actCaptureErrorBars"));
    errorBarTool->action->setCheckable(true);
    connect(errorBarTool->action, &QAction::toggled, errorBarTool, [this](bool on) {
        if (on) selectTool->action->setChecked(false);
        errorBarTool->SetOn(on);
    });
    connect(selectTool->action, &QAction::toggled, errorBarTool, [this](bool on) {
        if (on) errorBarTool->action->setChecked(false);
    });

    // View > Magnifier (M while the picture has the keyboard), and its toolbar toggle.
    magnifier = new TMagnifier(*this, pb1, pb1->parentWidget());
    magnifier->action =
        ui->mnuView->addAction(QIcon(QStringLiteral(":/icons/magnifier.svg")), QStringLiteral("Magnifier"));
    magnifier->action->setObjectName(QStringLiteral("actMagnifier"));
    magnifier->action->setCheckable(true);
    magnifier->action->setChecked(magnifier->IsOn());
    magnifier->action->setShortcut(QKeySequence(Qt::Key_M));
    magnifier->action->setShortcutContext(Qt::WidgetShortcut);  // the key comes through EditKeyDown
    connect(magnifier->action, &QAction::toggled, magnifier, [this](bool on) { magnifier->SetOn(on); });
    AddToolbarToggle(magnifier->action);
}

QToolButton* TForm1::AddToolbarToggle(QAction* action) {
    // After the existing buttons, before the space that fills the rest of the toolbar.
    auto* button = new QToolButton(ui->rztlbr1);
    button->setDefaultAction(action);
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    button->setFixedSize(26, 26);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(action->text());
    QBoxLayout* layout = ui->toolbarLayout;
    int at = layout->count();
    for (int i = 0; i < layout->count(); ++i)
        if (layout->itemAt(i) == ui->toolbarFill) at = i;
    layout->insertWidget(at, button);
    return button;
}

bool TForm1::EditKeyDown(int key, TShiftState shift) {
    const bool ctrl = shift & ssCtrl, withShift = shift & ssShift;
    if (ctrl && key == Qt::Key_Z && !withShift) {
        if (doc->undoStack->canUndo()) doc->undoStack->undo();
        return true;
    }
    if (ctrl && (key == Qt::Key_Y || (key == Qt::Key_Z && withShift))) {
        if (doc->undoStack->canRedo()) doc->undoStack->redo();
        return true;
    }
    if (ctrl || (shift & ssAlt)) return false;
    if (key == Qt::Key_M && !withShift) {
        // Only while the picture area has the keyboard: the window itself, not a box of its own.
        const QWidget* focus = QApplication::focusWidget();
        if (focus && focus != this && focus != pb1 && focus != img1) return false;
        if (magnifier) magnifier->action->toggle();
        return true;
    }
    switch (key) {
        case Qt::Key_Left:
            return NudgeKey(withShift ? -5.0 : -0.25, 0);
        case Qt::Key_Right:
            return NudgeKey(withShift ? 5.0 : 0.25, 0);
        case Qt::Key_Up:
            return NudgeKey(0, withShift ? -5.0 : -0.25);
        case Qt::Key_Down:
            return NudgeKey(0, withShift ? 5.0 : 0.25);
        case Qt::Key_Delete:
            return selectTool && selectTool->DeleteSelection();
        default:
            return false;
    }
}

bool TForm1::NudgeKey(double dx, double dy) {
    if (!PictureLoaded() || !doc->currentLine) return false;
    std::vector<int> indices;
    if (selectTool && selectTool->IsOn()) indices = selectTool->Selected();
    // In capture mode with nothing selected the arrows move the point captured last.
    if (indices.empty() && mode == pmCapture && doc->currentLine->PointCount() > 0)
        indices = {doc->currentLine->PointCount() - 1};
    if (indices.empty()) return false;
    const TRect& r = view.imageRect;
    if (r.Width() <= 0 || r.Height() <= 0) return false;
    std::vector<RelPoint> from, to;
    for (int i : indices) {
        const DataPoint* p = doc->currentLine->GetPoint(i);
        from.push_back({p->relX, p->relY});
        to.push_back({p->relX + dx / r.Width(), p->relY + dy / r.Height()});
    }
    static const QString kNudgeText = QStringLiteral("Nudge");
    doc->undoStack->push(new MovePointsCommand(*doc, doc->CurrentLineIndex(), std::move(indices),
                                               std::move(from), std::move(to), kNudgeText, true));
    return true;
}

// ================================================================
// View > Calibration Grid in the main window.

namespace {
const QString kGridKey = QStringLiteral("View/CalibrationGrid");
}

void TForm1::WireCalibrationCommands() {
    auto* grid = new QAction(QStringLiteral("Calibration Grid"), this);
    grid->setObjectName(QStringLiteral("CalibrationGrid1"));
    grid->setCheckable(true);
    calibrationGridShown = QSettings().value(kGridKey, false).toBool();
    grid->setChecked(calibrationGridShown);
    ui->mnuView->addAction(grid);
    connect(grid, &QAction::toggled, this, [this](bool on) {
        calibrationGridShown = on;
        QSettings().setValue(kGridKey, on);
        RedrawImage();
    });
}

void TForm1::DrawCalibrationGridOverlay(QImage& scene) {
    if (calibrationGridShown && PictureLoaded())
        DrawCalibrationGrid(scene, DeviceImageRect(), doc->calibration, DecimalSeparator());
    DrawAxesProposalOverlay(scene);
}

// ================================================================
// Edit > Extract… and its toolbar button: the Extract dialog over the picture (dialogs/Extract.h).

void TForm1::WireExtractCommands() {
    auto* action = new QAction(QIcon(QStringLiteral(":/icons/extract.svg")), tr("Extract…"), this);
    action->setObjectName(QStringLiteral("mnuExtract"));
    ui->mnuEdit->addAction(action);
    connect(action, &QAction::triggered, this, [this] { Guarded([this] { ExtractClick(); }); });

    // After the existing buttons, before the space that fills the rest of the toolbar.
    auto* button = new QToolButton(ui->rztlbr1);
    button->setObjectName(QStringLiteral("btnExtract"));
    button->setDefaultAction(action);
    button->setFixedSize(26, 26);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tr("Extract"));
    button->setAccessibleName(tr("Extract"));
    QBoxLayout* layout = ui->toolbarLayout;
    int at = layout->count();
    for (int i = 0; i < layout->count(); ++i)
        if (layout->itemAt(i) == ui->toolbarFill) at = i;
    layout->insertWidget(at, button);
}

void TForm1::ExtractClick() {
    if (!PictureLoaded()) {
        MessageDlg(this, tr("Extract needs a picture: import one first."), Prompts::MessageType::Information);
        return;
    }
    if (!doc->currentLine) {
        MessageDlg(this,
                   tr("Extract adds points to the current line: add a line in Point Capture Mode first."),
                   Prompts::MessageType::Information);
        return;
    }
    ShowExtractDialog(*this, this);
}

// ================================================================
// File > Export Table… and Edit > Copy Points: the captured points as tables for spreadsheets and data
// tools.

namespace {

// A value as copied: the number, or on an axis of dates the date in the axis's format (quoted as a table
// field where it holds the delimiter).
QString CopiedValue(double v, const AxisValueFormat& format, QChar delimiter, QChar decimalSeparator) {
    if (!format.IsDate() || !std::isfinite(v)) return TableNumber(v, 15, decimalSeparator);
    return TableField(AxisValueText(v, format, QLocale::system(), decimalSeparator), delimiter);
}

// Rows of "x<delimiter>y", each ended by CR LF.
QString PointRowsText(const std::vector<const DataPoint*>& points, QChar delimiter, QChar decimalSeparator,
                      const Calibration& c) {
    QString text;
    for (const DataPoint* p : points) {
        text += CopiedValue(p->x, c.xValues, delimiter, decimalSeparator) + delimiter +
                CopiedValue(p->y, c.yValues, delimiter, decimalSeparator);
        text += QLatin1String("\r\n");
    }
    return text;
}

}  // namespace

void TForm1::WireTableCommands() {
    auto* exportTable = new QAction(QStringLiteral("Export Table…"), this);
    exportTable->setObjectName(QStringLiteral("ExportTable1"));
    // After the export entries, before Exit.
    ui->File1->insertAction(ui->Exit2, exportTable);
    connect(exportTable, &QAction::triggered, this, [this] { Guarded([this] { ExportTable1Click(); }); });

    auto* copyPoints = new QAction(QStringLiteral("Copy Points"), this);
    copyPoints->setObjectName(QStringLiteral("CopyPoints1"));
    // Shown in the menu; the key itself is taken by CopyPointsKey, only where points have the focus.
    copyPoints->setShortcut(QKeySequence::Copy);
    copyPoints->setShortcutContext(Qt::WidgetShortcut);
    ui->mnuEdit->addAction(copyPoints);
    connect(copyPoints, &QAction::triggered, this, [this] { Guarded([this] { CopyPoints1Click(); }); });
}

bool TForm1::CopyKeyDown(QObject* watched, QKeyEvent* event) {
    // Ctrl+C (the platform's copy key) copies points while the data dialog's grid or the picture has the
    // focus; everywhere else (a text box) it keeps its usual meaning.
    if (!event->matches(QKeySequence::Copy)) return false;
    QWidget* focus = QApplication::focusWidget();
    // Once per key press, at its first receiver.
    if (watched !=
        (focus ? static_cast<QObject*>(focus) : static_cast<QObject*>(QApplication::activeWindow())))
        return false;
    QWidget* w = focus ? focus : qobject_cast<QWidget*>(watched);
    if (!w) return false;
    // The grid, or the picture: the scene, the layer over it, their panel, or the main window itself (a
    // click on the picture focuses the window).
    if (!qobject_cast<TPointGrid*>(w) && w != this && w != img1 && w != pb1 && !w->isAncestorOf(img1))
        return false;
    Guarded([this] { CopyPoints1Click(); });
    return true;
}

void TForm1::ExportTable1Click() {
    if (!PictureLoaded()) return;
    TExportTableDialog dialog(this, doc->lines, doc->calibration, doc->sourceImage->width(),
                              doc->sourceImage->height());
    if (dialog.exec() != QDialog::Accepted) return;
    const TableOptions options = dialog.Options();
    TExportTableDialog::RememberOptions(options);
    const bool tabs = options.delimiter == u'\t';
    QString fileName;
    if (!CurrentPrompts().SaveFile(
            this, QStringLiteral("Export Table"), dialogFolder,
            tabs ? QStringLiteral("tsv (*.tsv)") : QStringLiteral("csv (*.csv)"),
            DefaultExportName(QString::fromLocal8Bit(doc->imageFileName),
                              tabs ? QStringLiteral("_Plotsnare.tsv") : QStringLiteral("_Plotsnare.csv")),
            fileName))
        return;
    WriteTableFile(fileName, doc->lines, doc->calibration, doc->sourceImage->width(),
                   doc->sourceImage->height(), options);
}

std::vector<const DataPoint*> TForm1::PointsToCopy() const {
    std::vector<const DataPoint*> points;
    if (!doc->currentLine) return points;
    // The grid shows the current line: its body row r is point r.
    if (Form3) {
        if (const QItemSelectionModel* selection = Form3->Grid()->selectionModel()) {
            std::set<int> rows;
            for (const QModelIndex& index : selection->selectedIndexes()) rows.insert(index.row());
            for (int r : rows) {
                if (const DataPoint* p = doc->currentLine->GetPoint(r)) points.push_back(p);
            }
        }
    }
    if (points.empty()) {
        for (int i = 0; i < doc->currentLine->PointCount(); ++i)
            points.push_back(doc->currentLine->GetPoint(i));
    }
    return points;
}

void TForm1::CopyPoints1Click() {
    const std::vector<const DataPoint*> points = PointsToCopy();
    if (points.empty()) return;
    const QChar separator = DecimalSeparator();
    auto* mime = new QMimeData;
    mime->setText(PointRowsText(points, u'\t', separator, doc->calibration));
    // Under a decimal comma the comma cannot also part the values.
    mime->setData(
        QStringLiteral("text/csv"),
        PointRowsText(points, separator == u',' ? QChar(u';') : QChar(u','), separator, doc->calibration)
            .toUtf8());
    QApplication::clipboard()->setMimeData(mime);
}

// ================================================================ Detect Axes
// Edit > Detect Axes and its toolbar button, and the proposal drawn over the picture while the scale
// dialog shows it (the detection itself: dialogs/Scale.cpp, axes/).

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
