#include "app/WindowsBeside.h"

#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/Extract.h"
#include "dialogs/Scale.h"
#include "document/Document.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>

namespace {

const QString kOnKey = QStringLiteral("view/windowsBeside");
QString PlaceKey(const QWidget* w) {
    return QStringLiteral("windows/") + w->metaObject()->className();
}

}  // namespace

WindowsBeside::WindowsBeside(TForm1& form) : QObject(&form), form_(form) {
    qApp->installEventFilter(this);
}

bool WindowsBeside::IsOn() const {
    return QSettings().value(kOnKey, false).toBool();
}

void WindowsBeside::SetOn(bool on) {
    QSettings().setValue(kOnKey, on);
    if (action && action->isChecked() != on) action->setChecked(on);
}

bool WindowsBeside::PlaceBeside(const QRect& main, QSize size, const QRect& screen, QPoint& at,
                                QPoint& mainMovedTo) {
    mainMovedTo = main.topLeft();
    const int top =
        std::clamp(main.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    if (main.right() + 1 + size.width() <= screen.right() + 1) {
        at = QPoint(main.right() + 1, top);
        return true;
    }
    if (main.left() - size.width() >= screen.left()) {
        at = QPoint(main.left() - size.width(), top);
        return true;
    }
    if (main.width() + size.width() > screen.width()) return false;
    // Both fit side by side only with the main window moved left.
    mainMovedTo = QPoint(screen.right() + 1 - size.width() - main.width(), main.top());
    at = QPoint(screen.right() + 1 - size.width(), top);
    return true;
}

bool WindowsBeside::Ours(const QObject* watched) const {
    return qobject_cast<const TForm2*>(watched) || qobject_cast<const TForm3*>(watched) ||
           qobject_cast<const TExtractDialog*>(watched);
}

void WindowsBeside::Place(QWidget* window) {
    // Where the user last put it, while that is still on a screen.
    const QPoint kept = QSettings().value(PlaceKey(window)).toPoint();
    if (QSettings().contains(PlaceKey(window)) && QGuiApplication::screenAt(kept + QPoint(20, 20))) {
        window->move(kept);
        return;
    }
    const QScreen* screen = form_.screen();
    if (!screen) return;
    QPoint at, mainAt;
    const QRect frame = form_.frameGeometry();
    const QSize size = window->frameGeometry().size();
    if (!PlaceBeside(frame, size, screen->availableGeometry(), at, mainAt)) return;
    if (mainAt != frame.topLeft()) form_.move(mainAt);
    window->move(at);
}

bool WindowsBeside::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && watched == static_cast<QObject*>(form_.img1)) {
        // A fitted view stays fitted: the view fitted to the old size is what it showed.
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (IsOn() && form_.PictureLoaded() && resize->oldSize().isValid()) {
            const QImage& picture = *form_.document().sourceImage;
            ViewGeometry fitted = form_.view;
            fitted.FitToWindow(picture.width(), picture.height(), resize->oldSize().width(),
                               resize->oldSize().height());
            if (fitted.imageRect == form_.view.imageRect)
                form_.view.FitToWindow(picture.width(), picture.height(), resize->size().width(),
                                       resize->size().height());
        }
        return false;
    }
    if (!IsOn() || !watched->isWidgetType() || !Ours(watched)) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (type == QEvent::Show && !window->property("placedBeside").toBool()) {
        window->setProperty("placedBeside", true);
        Place(window);
    } else if (type == QEvent::Hide || type == QEvent::Close) {
        QSettings().setValue(PlaceKey(window), window->pos());
    }
    return false;
}
