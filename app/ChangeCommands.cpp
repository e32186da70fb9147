// Changes the user can take back: how the window follows the document's changes, the Edit menu and the
// keys that undo, redo, nudge and delete.
#include "app/Unit1.h"

#include "app/Magnifier.h"
#include "app/SceneWidgets.h"
#include "app/SelectTool.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PointGrid.h"
#include "document/Document.h"
#include "edit/LineCommands.h"
#include "edit/PointCommands.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QUndoStack>

namespace {

// What the selection and the magnifier keep about the points of line (null: any line) from `first` on.
void Forget(TForm1& form, const DataPointList* line, int first) {
    if (form.selectTool) form.selectTool->ForgetPointsFrom(line, first);
    if (form.magnifier) form.magnifier->PointsChanged();
}

// The grid shows the current line only; a change to another line shows in the scene alone.
TPointGrid* GridShowing(const Document& doc, const DataPointList* line) {
    return Form3 && line == doc.currentLine ? Form3->Grid() : nullptr;
}

}  // namespace

void TForm1::FollowDocument() {
    Document* d = doc;
    connect(d, &Document::pointsAppended, this, [this, d](const DataPointList* line, int first, int count) {
        Forget(*this, line, line->PointCount());
        if (TPointGrid* grid = GridShowing(*d, line); grid && count == 1) {
            // The grid-row protocol: the blank last row takes the point, a new blank row follows.
            grid->SetRowCount(grid->RowCount() + 1);
            grid->SetPointRow(grid->RowCount() - 2, line->PointCount(),
                              line->GetPoint(line->PointCount() - 1));
        } else if (grid) {
            RefreshGrid();
        }
        PointsAdded(line, first);  // only the new segments and markers
    });
    connect(d, &Document::pointsRemovedFromEnd, this, [this, d](const DataPointList* line, int count) {
        Forget(*this, line, line->PointCount());
        LastPointsRemoved(line);  // puts back the pixels under them, or recomposes
        if (TPointGrid* grid = GridShowing(*d, line)) {
            // The grid-row protocol: the removed points' rows go, the last remaining row becomes blank.
            grid->SetRowCount(grid->RowCount() - count);
            grid->ClearRow(grid->RowCount() - 1);
        }
    });
    connect(
        d, &Document::pointsMoving, this,
        [this](const DataPointList* line, const std::vector<int>& indices) { PointsMoving(line, indices); });
    connect(d, &Document::pointsMoved, this,
            [this, d](const DataPointList* line, const std::vector<int>& indices) {
                Forget(*this, line, line->PointCount());
                if (TPointGrid* grid = GridShowing(*d, line))
                    for (int i : indices) grid->SetPointRow(i + 1, i + 1, line->GetPoint(i));
                PointsMoved(line, indices);  // only the area they left and the one they went to
            });
    connect(d, &Document::pointsReplaced, this, [this, d](const DataPointList* line) {
        Forget(*this, line, 0);
        if (GridShowing(*d, line)) RefreshGrid();
        RedrawImage();
    });
    auto linesChanged = [this, d] {
        Forget(*this, nullptr, 0);
        if (Form3) Form3->ShowLines(d->lines, d->currentLine);
        RedrawImage();
    };
    connect(d, &Document::pictureReplaced, this, linesChanged);
    connect(d, &Document::lineAdded, this, linesChanged);
    connect(d, &Document::lineRemoved, this, linesChanged);
    connect(d, &Document::lineRestyled, this, linesChanged);
    connect(d, &Document::currentLineChanged, this, [this, d] {
        Forget(*this, nullptr, 0);
        if (Form3) Form3->ShowLines(d->lines, d->currentLine);
    });
    connect(d, &Document::calibrationChanged, this, [this] {
        RedrawImage();
        RefreshGrid();
        pb1->update();
    });
}

void TForm1::WireEditing() {
    undoAction = doc->undoStack->createUndoAction(this, QStringLiteral("Undo"));
    undoAction->setObjectName(QStringLiteral("actUndo"));
    undoAction->setShortcut(QKeySequence::Undo);
    redoAction = doc->undoStack->createRedoAction(this, QStringLiteral("Redo"));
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
        case Qt::Key_Left: return NudgeKey(withShift ? -5.0 : -0.25, 0);
        case Qt::Key_Right: return NudgeKey(withShift ? 5.0 : 0.25, 0);
        case Qt::Key_Up: return NudgeKey(0, withShift ? -5.0 : -0.25);
        case Qt::Key_Down: return NudgeKey(0, withShift ? 5.0 : 0.25);
        case Qt::Key_Delete: return selectTool && selectTool->DeleteSelection();
        default: return false;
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
