// The frame around the picture area: the toolbar's groove, the status bar's borders and the link panel.
#include "app/Unit1.h"

#include "platform/ExceptionDisplay.h"
#include "ui_Unit1.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The link panel opens the website on a left click on it: press and release both on the panel. Other
// buttons, and a release after the pointer has left the panel, do nothing.
class TLinkPanelFilter : public QObject {
public:
    TLinkPanelFilter(TForm1* form, QWidget* panel) : QObject(panel), form_(form), panel_(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != panel_) return false;
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::MouseMove: form_->rzfldsts2MouseMove(); break;
            case QEvent::Leave: form_->rzfldsts2MouseLeave(); break;
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pressed_ = true;
                break;
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton) break;
                const QPointF p = mouse->position();
                const bool click =
                    pressed_ && p.x() >= 0 && p.y() >= 0 && p.x() < panel_->width() && p.y() < panel_->height();
                pressed_ = false;
                if (click) Guarded([this] { form_->rzfldsts2Click(); });
                break;
            }
            default: break;
        }
        return false;
    }

private:
    TForm1* form_;
    QWidget* panel_;
    bool pressed_ = false;
};

// The toolbar's outer border: a groove along its top side only (a dark line over a light one).
class TToolbarGroove : public QObject {
public:
    explicit TToolbarGroove(QWidget* toolbar) : QObject(toolbar), toolbar_(toolbar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == toolbar_ && event->type() == QEvent::Paint) {
            QPainter painter(toolbar_);
            const int w = toolbar_->width();
            painter.fillRect(0, 0, w, 1, toolbar_->palette().color(QPalette::Dark));
            painter.fillRect(0, 1, w, 1, toolbar_->palette().color(QPalette::Light));
        }
        return false;
    }

private:
    QWidget* toolbar_;
};

}  // namespace

void TForm1::SetUpWindowFrame() {
    // The status bar has no border of its own; its panels start at its left edge.
    ui->rzstsbr2->setFrameShape(QFrame::NoFrame);
    ui->rzstsbr2->layout()->setContentsMargins(0, 0, 0, 0);
    ui->rzfldsts2->installEventFilter(new TLinkPanelFilter(this, ui->rzfldsts2));
    ui->rztlbr1->installEventFilter(new TToolbarGroove(ui->rztlbr1));
}
