#include "app/SelectTool.h"

#include "app/SceneWidgets.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PictureArea.h"
#include "dialogs/PictureTool.h"
#include "dialogs/PointGrid.h"
#include "document/Document.h"
#include "edit/PointCommands.h"

#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

TSelectTool::TSelectTool(TPictureArea& area, QObject* parent) : QObject(parent), form_(area) {
    // Points that go or change place leave the selection (from the first one touched on); a change of
    // lines empties it.
    const Document* doc = &form_.document();
    auto fromEnd = [this](const DataPointList* line) { ForgetPointsFrom(line, line->PointCount()); };
    connect(doc, &Document::pointsAppended, this, fromEnd);
    connect(doc, &Document::pointsRemovedFromEnd, this, fromEnd);
    connect(doc, &Document::pointsMoved, this, fromEnd);
    connect(doc, &Document::pointsReplaced, this,
            [this](const DataPointList* line) { ForgetPointsFrom(line, 0); });
    auto all = [this] { ForgetPointsFrom(nullptr, 0); };
    for (auto signal : {&Document::pictureReplaced, &Document::currentLineChanged})
        connect(doc, signal, this, all);
    for (auto signal : {&Document::lineAdded, &Document::lineRemoved, &Document::lineRestyled})
        connect(doc, signal, this, all);
}

void TSelectTool::SetOn(bool on) {
    if (on == on_) return;
    on_ = on;
    drag_ = Drag::None;
    selected_.clear();
    line_ = nullptr;
    if (on)
        form_.SetPictureTool(this);
    else if (form_.PictureTool() == this)
        form_.SetPictureTool(nullptr);
    if (Form3) Form3->Grid()->SetRowSelection(on);
    form_.PointerLayer()->update();
}

std::vector<int> TSelectTool::Selected() const {
    if (!on_ || line_ != form_.document().currentLine) return {};
    return selected_;
}

void TSelectTool::Select(std::vector<int> indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    selected_ = std::move(indices);
    line_ = form_.document().currentLine;
    ShowInGrid();
    form_.PointerLayer()->update();
}

void TSelectTool::ShowInGrid() {
    if (!Form3 || !on_) return;
    // Changing the grid's selection can call GridSelectionChanged before SelectPoints returns; the
    // flag makes it ignore that echo.
    syncing_ = true;
    Form3->Grid()->SelectPoints(selected_);
    syncing_ = false;
}

void TSelectTool::AttachGrid(TPointGrid* grid) {
    if (on_) grid->SetRowSelection(true);
    // Bound to the selection model the grid has now. Qt gives a view a new one when its model is
    // replaced, and the grid would then have to be attached again.
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { GridSelectionChanged(); });
}

void TSelectTool::GridSelectionChanged() {
    if (syncing_ || !on_ || !Form3) return;
    selected_ = Form3->Grid()->SelectedPointIndices();
    line_ = form_.document().currentLine;
    form_.PointerLayer()->update();
}

void TSelectTool::ForgetPointsFrom(const DataPointList* line, int first) {
    if (selected_.empty() || (line && line != line_)) return;
    const auto keep = std::lower_bound(selected_.begin(), selected_.end(), line ? first : 0);
    if (keep == selected_.end()) return;
    selected_.erase(keep, selected_.end());
    if (drag_ == Drag::Points) drag_ = Drag::None;
    ShowInGrid();
    form_.PointerLayer()->update();
}

bool TSelectTool::DeleteSelection() {
    const std::vector<int> indices = Selected();
    if (indices.empty() || !form_.document().currentLine) return false;
    const int lineIndex = LineIndex(form_.document().lines, form_.document().currentLine);
    const QString text = indices.size() == 1 ? QStringLiteral("Delete Point")
                                             : QStringLiteral("Delete %1 Points").arg(indices.size());
    form_.document().Push(new RemovePointsCommand(form_.document(), lineIndex, indices, text));
    Select({});
    return true;
}

QPointF TSelectTool::CanvasOf(const DataPoint& p) const {
    const TRect& r = form_.ImageRect();
    return {r.Left + p.relX * r.Width(), r.Top + p.relY * r.Height()};
}

int TSelectTool::PointAt(QPointF pos) const {
    const DataPointList* line = form_.document().currentLine;
    if (!line || !form_.document().PictureLoaded()) return -1;
    int best = -1;
    double bestDistance = kReach * kReach;
    for (int i = 0; i < line->PointCount(); ++i) {
        const QPointF d = CanvasOf(*line->GetPoint(i)) - pos;
        const double distance = d.x() * d.x() + d.y() * d.y();
        // The later of two equally near points wins: it is drawn on top.
        if (distance <= bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

bool TSelectTool::MouseDown(QMouseEvent* event, QPointF pos) {
    // Panning (middle button, Ctrl with the left button) and the other buttons stay the picture's.
    if (!on_ || event->button() != Qt::LeftButton || (event->modifiers() & Qt::ControlModifier)) return false;
    form_.FocusMainWindow();
    if (!form_.document().PictureLoaded() || !form_.document().currentLine) return true;
    pressAt_ = dragTo_ = pos;
    const int hit = PointAt(pos);
    if (hit < 0) {
        drag_ = Drag::Band;
        if (!(event->modifiers() & Qt::ShiftModifier)) Select({});
        return true;
    }
    std::vector<int> now = Selected();
    if (!std::binary_search(now.begin(), now.end(), hit)) {
        if (event->modifiers() & Qt::ShiftModifier) now.push_back(hit);
        else now = {hit};
        Select(std::move(now));
    }
    drag_ = Drag::Points;
    dragFrom_.clear();
    for (int i : selected_) {
        const DataPoint* p = form_.document().currentLine->GetPoint(i);
        dragFrom_.push_back({p->relX, p->relY});
    }
    return true;
}

bool TSelectTool::MouseMove(QMouseEvent*, QPointF pos) {
    if (drag_ == Drag::None) return false;  // the crosshair, the read-out and the magnifier follow as usual
    dragTo_ = pos;
    if (drag_ == Drag::Band) {
        form_.PointerLayer()->update();
        return false;
    }
    DataPointList* line = form_.document().currentLine;
    const TRect& r = form_.ImageRect();
    if (!line || line != line_ || r.Width() <= 0 || r.Height() <= 0) return false;
    // The points follow the pointer at once; the step is made at the release.
    const double dx = (pos.x() - pressAt_.x()) / r.Width(), dy = (pos.y() - pressAt_.y()) / r.Height();
    form_.document().PointsMoving(*line, selected_);
    for (std::size_t k = 0; k < selected_.size(); ++k) {
        DataPoint* p = line->GetPoint(selected_[k]);
        line->MovePoint(selected_[k], dragFrom_[k].relX + dx, dragFrom_[k].relY + dy);
        ImageToData(form_.document().calibration, p->relX, p->relY, p->x, p->y);
        ConvertErrorBars(form_.document().calibration, *p);
    }
    form_.document().PointsMoved(*line, selected_);
    return false;
}

bool TSelectTool::MouseUp(QMouseEvent* event, QPointF pos) {
    if (drag_ == Drag::None || event->button() != Qt::LeftButton) return false;
    const Drag drag = drag_;
    drag_ = Drag::None;
    DataPointList* line = form_.document().currentLine;
    if (!line || line != line_) return true;
    if (drag == Drag::Band) {
        const QRectF band = QRectF(pressAt_, pos).normalized();
        std::vector<int> inside = (event->modifiers() & Qt::ShiftModifier) ? selected_ : std::vector<int>{};
        for (int i = 0; i < line->PointCount(); ++i)
            if (band.contains(CanvasOf(*line->GetPoint(i)))) inside.push_back(i);
        Select(std::move(inside));
        form_.PointerLayer()->update();
        return true;
    }
    std::vector<RelPoint> to;
    bool moved = false;
    for (std::size_t k = 0; k < selected_.size(); ++k) {
        const DataPoint* p = line->GetPoint(selected_[k]);
        to.push_back({p->relX, p->relY});
        moved = moved || p->relX != dragFrom_[k].relX || p->relY != dragFrom_[k].relY;
    }
    if (moved) {
        const QString text = selected_.size() == 1 ? QStringLiteral("Move Point")
                                                   : QStringLiteral("Move %1 Points").arg(selected_.size());
        form_.document().Push(new MovePointsCommand(form_.document(), LineIndex(form_.document().lines, line),
                                                    selected_, dragFrom_, std::move(to), text, false));
    }
    return true;
}

void TSelectTool::Paint(QPainter& painter) {
    const DataPointList* line = form_.document().currentLine;
    if (!on_) return;
    if (line && line == line_ && form_.document().PictureLoaded()) {
        // A ring in two tones around each selected point's marker: visible on light and dark pictures.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        for (int i : selected_) {
            const DataPoint* p = line->GetPoint(i);
            if (!p) continue;
            int x = 0, y = 0;
            RelativeToCanvas(form_.ImageRect(), p->relX, p->relY, x, y);
            // A ring off the view shows nothing; one far off would overflow the rectangle's int corners.
            const QRect view = painter.viewport();
            if (x < view.left() - 8 || y < view.top() - 8 || x > view.right() + 8 || y > view.bottom() + 8)
                continue;
            painter.setPen(QPen(Qt::white, 1));
            painter.drawRect(x - 7, y - 7, 13, 13);
            painter.setPen(QPen(QColor(0, 90, 255), 1));
            painter.drawRect(x - 6, y - 6, 11, 11);
        }
    }
    if (drag_ == Drag::Band) {
        painter.setPen(QPen(QColor(0, 90, 255), 1, Qt::DashLine));
        painter.setBrush(QColor(0, 90, 255, 40));
        painter.drawRect(QRectF(pressAt_, dragTo_).normalized());
    }
}
