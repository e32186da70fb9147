// Changes the user can take back: the main window's side of the undo steps (edit/), the Edit menu and the
// keys that undo, redo, nudge and delete.
#include "app/Unit1.h"

#include "app/Magnifier.h"
#include "app/SceneWidgets.h"
#include "app/SelectTool.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PointGrid.h"
#include "edit/LineCommands.h"
#include "edit/PointCommands.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QUndoStack>

namespace {

// The main window's state as the steps see it; tells the grid, the scene and the selection after each
// change.
class FormEdits : public QObject, public EditTarget {
public:
    explicit FormEdits(TForm1& form) : QObject(&form), form_(form) {}

    LineList& Lines() override { return form_.lines; }
    DataPointList* CurrentLine() override { return form_.currentLine; }
    void SetCurrentLine(DataPointList* line) override { form_.currentLine = line; }
    Calibration& CurrentCalibration() override { return form_.calibration; }

    // The grid shows the current line only; a change to another line shows in the scene alone.
    bool Shown(const DataPointList& line) const { return Form3 && &line == form_.currentLine; }

    // What the selection and the magnifier keep about the points.
    void Forget(const DataPointList* line, int first) {
        if (form_.selectTool) form_.selectTool->ForgetPointsFrom(line, first);
        if (form_.magnifier) form_.magnifier->PointsChanged();
    }

    void PointsAppended(DataPointList& line, int count) override {
        Forget(&line, line.PointCount());
        if (Shown(line) && count == 1) {
            // The grid-row protocol: the blank last row takes the point, a new blank row follows.
            TPointGrid* grid = Form3->Grid();
            grid->SetRowCount(grid->RowCount() + 1);
            grid->SetPointRow(grid->RowCount() - 2, line.PointCount(), line.GetPoint(line.PointCount() - 1));
        } else if (Shown(line)) {
            form_.RefreshGrid();
        }
        form_.PointsAdded(&line, line.PointCount() - count);  // only the new segments and markers
    }
    void PointsRemovedFromEnd(DataPointList& line, int count) override {
        Forget(&line, line.PointCount());
        form_.LastPointsRemoved(&line);  // puts back the pixels under them, or recomposes
        if (Shown(line)) {
            // The grid-row protocol: the removed points' rows go, the last remaining row becomes blank.
            TPointGrid* grid = Form3->Grid();
            grid->SetRowCount(grid->RowCount() - count);
            grid->ClearRow(grid->RowCount() - 1);
        }
    }
    void PointsMoving(DataPointList& line, const std::vector<int>& indices) override {
        form_.PointsMoving(&line, indices);
    }
    void PointsMoved(DataPointList& line, const std::vector<int>& indices) override {
        Forget(&line, line.PointCount());
        if (Shown(line)) {
            TPointGrid* grid = Form3->Grid();
            for (int i : indices) grid->SetPointRow(i + 1, i + 1, line.GetPoint(i));
        }
        form_.PointsMoved(&line, indices);  // only the area they left and the one they went to
    }
    void PointsReplaced(DataPointList& line) override {
        Forget(&line, 0);
        if (Shown(line)) form_.RefreshGrid();
        form_.RedrawImage();
    }
    void LinesChanged() override {
        Forget(nullptr, 0);
        if (Form3) Form3->ShowLines(form_.lines, form_.currentLine);
        form_.RedrawImage();
    }
    void CalibrationChanged() override {
        form_.RedrawImage();
        form_.RefreshGrid();
        form_.pb1->update();
    }

private:
    TForm1& form_;
};

}  // namespace

EditTarget& TForm1::Edits() {
    static const char* const kName = "plotsnare-edits";
    auto* edits = findChild<FormEdits*>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
    if (!edits) {
        edits = new FormEdits(*this);
        edits->setObjectName(QLatin1String(kName));
    }
    return *edits;
}

void TForm1::AddPoints(const std::vector<RelPoint>& points, const QString& stepName) {
    if (!currentLine || points.empty()) return;
    undoStack->push(new AppendPointsCommand(Edits(), LineIndex(lines, currentLine), points, stepName));
}

void TForm1::ApplyCalibration(const Calibration& next, const QString& stepName) {
    undoStack->push(new CalibrationCommand(Edits(), next, stepName));
}

void TForm1::CapturePoint(RelPoint rel) {
    if (!currentLine) return;
    // One shared text for every capture step: the steps keep a reference to it, not a copy.
    static const QString kCaptureText = QStringLiteral("Capture Point");
    undoStack->push(new CapturePointCommand(Edits(), LineIndex(lines, currentLine), rel, kCaptureText));
}

void TForm1::WireEditing() {
    undoAction = undoStack->createUndoAction(this, QStringLiteral("Undo"));
    undoAction->setObjectName(QStringLiteral("actUndo"));
    undoAction->setShortcut(QKeySequence::Undo);
    redoAction = undoStack->createRedoAction(this, QStringLiteral("Redo"));
    redoAction->setObjectName(QStringLiteral("actRedo"));
    redoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The keys arrive through FormKeyDown like every key of the window (so Ctrl+Z keeps working as it
    // always has); the menu only shows them.
    for (QAction* a : {undoAction, redoAction}) a->setShortcutContext(Qt::WidgetShortcut);
    ui->mnuEdit->addAction(undoAction);
    ui->mnuEdit->addAction(redoAction);
    ui->mnuEdit->addSeparator();

    // Edit > Select Points, and its toolbar toggle.
    selectTool = new TSelectTool(*this);
    selectTool->action = ui->mnuEdit->addAction(QIcon(QStringLiteral(":/icons/select-points.svg")),
                                                QStringLiteral("Select Points"));
    selectTool->action->setObjectName(QStringLiteral("actSelectPoints"));
    selectTool->action->setCheckable(true);
    connect(selectTool->action, &QAction::toggled, selectTool, [this](bool on) { selectTool->SetOn(on); });
    AddToolbarToggle(selectTool->action);

    // View > Magnifier (M while the picture has the keyboard), and its toolbar toggle.
    magnifier = new TMagnifier(*this, pb1->parentWidget());
    magnifier->action = ui->mnuView->addAction(QIcon(QStringLiteral(":/icons/magnifier.svg")),
                                               QStringLiteral("Magnifier"));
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
        if (undoStack->canUndo()) undoStack->undo();
        return true;
    }
    if (ctrl && (key == Qt::Key_Y || (key == Qt::Key_Z && withShift))) {
        if (undoStack->canRedo()) undoStack->redo();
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
        case Qt::Key_Left: return NudgeKey(withShift ? -5.0 : -0.25, 0);
        case Qt::Key_Right: return NudgeKey(withShift ? 5.0 : 0.25, 0);
        case Qt::Key_Up: return NudgeKey(0, withShift ? -5.0 : -0.25);
        case Qt::Key_Down: return NudgeKey(0, withShift ? 5.0 : 0.25);
        case Qt::Key_Delete: return selectTool && selectTool->DeleteSelection();
        default: return false;
    }
}

bool TForm1::NudgeKey(double dx, double dy) {
    if (!PictureLoaded() || !currentLine) return false;
    std::vector<int> indices;
    if (selectTool && selectTool->IsOn()) indices = selectTool->Selected();
    // In capture mode with nothing selected the arrows move the point captured last.
    if (indices.empty() && mode == pmCapture && currentLine->PointCount() > 0)
        indices = {currentLine->PointCount() - 1};
    if (indices.empty()) return false;
    const TRect& r = view.imageRect;
    if (r.Width() <= 0 || r.Height() <= 0) return false;
    std::vector<RelPoint> from, to;
    for (int i : indices) {
        const DataPoint* p = currentLine->GetPoint(i);
        from.push_back({p->relX, p->relY});
        to.push_back({p->relX + dx / r.Width(), p->relY + dy / r.Height()});
    }
    static const QString kNudgeText = QStringLiteral("Nudge");
    undoStack->push(new MovePointsCommand(Edits(), LineIndex(lines, currentLine), std::move(indices),
                                          std::move(from), std::move(to), kNudgeText, true));
    return true;
}
