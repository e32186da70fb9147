// Changes the user can take back: how the window follows the document's changes, the Edit menu and the
// keys that undo, redo, nudge and delete.
#include "app/Unit1.h"

#include "app/Magnifier.h"
#include "app/SceneWidgets.h"
#include "app/SelectTool.h"
#include "document/Document.h"
#include "edit/LineCommands.h"
#include "edit/PointCommands.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QUndoStack>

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
    redoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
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

    // View > Magnifier (M while the picture has the keyboard), and its toolbar toggle.
    magnifier = new TMagnifier(*this, pb1, pb1->parentWidget());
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
