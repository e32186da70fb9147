// The desktop's habits on top of the designed menus: mnemonics, shortcuts that work from every window of
// the program, View > Zoom In / Zoom Out / Fit about the view's centre, and a Tools menu that holds the
// calibration and capture commands.
#include "app/CalibrateByClicking.h"
#include "app/Magnifier.h"
#include "app/PhysicalKeys.h"
#include "app/Unit1.h"
#include "app/WindowsBeside.h"
#include "document/Document.h"
#include "platform/ExceptionDisplay.h"
#include "platform/Prompts.h"
#include "ui_Unit1.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

void TForm1::WireDesktopHabits() {
    // Alt+F, Alt+E, Alt+V, Alt+H; the titles read as designed.
    ui->File1->setTitle(QStringLiteral("&File"));
    ui->mnuEdit->setTitle(QStringLiteral("&Edit"));
    ui->mnuView->setTitle(QStringLiteral("&View"));
    ui->Help1->setTitle(QStringLiteral("&Help"));

    const auto everywhere = [](QAction* action, QList<QKeySequence> keys) {
        action->setShortcuts(keys);
        // Also while the scale, data or extract window has the keyboard (a modal dialog still holds it).
        action->setShortcutContext(Qt::ApplicationShortcut);
    };
    everywhere(ui->Import1, {QKeySequence(Qt::CTRL | Qt::Key_I)});
    everywhere(ui->Export1, {QKeySequence(Qt::CTRL | Qt::Key_E)});
    everywhere(ui->ExportMultipleResultFiles1, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)});
    everywhere(ui->Exit1, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)});
    everywhere(ui->Exit2, {QKeySequence::Quit});

    const auto add = [this, &everywhere](QMenu* menu, const QString& text, const char* name,
                                         QList<QKeySequence> keys, void (TForm1::*handler)()) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        everywhere(action, keys);
        connect(action, &QAction::triggered, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
        menu->addAction(action);
        return action;
    };
    // View: the toolbar's zoom buttons, about the centre of the picture area.
    QAction* first = ui->mnuView->actions().value(0);
    QMenu zoomItems;
    add(&zoomItems, QStringLiteral("Zoom &In"), "ZoomIn1",
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        &TForm1::ZoomInAtCentre);
    add(&zoomItems, QStringLiteral("Zoom &Out"), "ZoomOut1", {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        &TForm1::ZoomOutAtCentre);
    add(&zoomItems, QStringLiteral("&Fit to Window"), "Fit1", {QKeySequence(Qt::CTRL | Qt::Key_0)},
        &TForm1::btn4Click);
    for (QAction* a : zoomItems.actions()) {
        a->setParent(this);
        ui->mnuView->insertAction(first, a);
    }
    if (first) ui->mnuView->insertSeparator(first);

    // View > Windows Beside the Picture (remembered).
    windowsBeside = new WindowsBeside(*this);
    auto* beside = new QAction(QStringLiteral("Windows &Beside the Picture"), this);
    beside->setObjectName(QStringLiteral("WindowsBeside1"));
    beside->setCheckable(true);
    beside->setChecked(windowsBeside->IsOn());
    connect(beside, &QAction::toggled, windowsBeside, [this](bool on) { windowsBeside->SetOn(on); });
    windowsBeside->action = beside;
    ui->mnuView->addSeparator();
    ui->mnuView->addAction(beside);

    // Tools: the order of the work, scale then capture.
    toolsMenu = new QMenu(QStringLiteral("&Tools"), this);
    toolsMenu->setObjectName(QStringLiteral("mnuTools"));
    ui->mm1->insertMenu(ui->Help1->menuAction(), toolsMenu);
    add(toolsMenu, QStringLiteral("&Set the Scale…"), "SetTheScale1", {QKeySequence(Qt::CTRL | Qt::Key_L)},
        &TForm1::btn5Click);
    // Calibrate by Clicking, beside Set the Scale in the menu and on the toolbar.
    calibrateByClicking = new CalibrateByClicking(*this);
    QAction* calibrate = new QAction(QIcon(QStringLiteral(":/icons/calibrate-clicking.svg")),
                                     QStringLiteral("&Calibrate by Clicking"), this);
    calibrate->setObjectName(QStringLiteral("CalibrateByClicking1"));
    calibrate->setCheckable(true);
    everywhere(calibrate, {QKeySequence(Qt::CTRL | Qt::Key_K)});
    connect(calibrate, &QAction::toggled, calibrateByClicking, [this](bool on) {
        Guarded([&] {
            if (on && !PictureLoaded())
                MessageDlg(this, QStringLiteral("Import a picture first, then click its reference points."),
                           Prompts::MessageType::Information);
            calibrateByClicking->SetOn(on);
        });
    });
    calibrateByClicking->action = calibrate;
    toolsMenu->addAction(calibrate);
    auto* button = new QToolButton(ui->rztlbr1);
    button->setObjectName(QStringLiteral("btnCalibrateByClicking"));
    button->setDefaultAction(calibrate);
    button->setFixedSize(26, 26);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(QStringLiteral("Calibrate by Clicking"));
    button->setToolTip(QStringLiteral("Calibrate by Clicking"));
    // After the designed buttons (Set the Scale, Point Capture Mode), which keep their places.
    ui->toolbarLayout->insertWidget(ui->toolbarLayout->indexOf(ui->btn6) + 1, button);
    // A new picture, or a pick started from the scale dialog, ends it.
    connect(doc, &Document::pictureReplaced, calibrateByClicking,
            [this] { calibrateByClicking->SetOn(false); });
    connect(this, &TForm1::modeChanged, calibrateByClicking, [this] {
        if (mode != pmNone) calibrateByClicking->SetOn(false);
    });
    add(toolsMenu, QStringLiteral("&Point Capture Mode…"), "PointCaptureMode1",
        {QKeySequence(Qt::CTRL | Qt::Key_P)}, &TForm1::btn6Click);
}

void TForm1::ZoomInAtCentre() {
    if (PictureLoaded() && view.WheelZoomIn(doc->sourceImage->width(), doc->sourceImage->height(),
                                            img1->width() / 2, img1->height() / 2))
        RedrawImage();
}

void TForm1::ZoomOutAtCentre() {
    if (PictureLoaded() && view.WheelZoomOut(doc->sourceImage->width(), doc->sourceImage->height(),
                                             img1->width() / 2, img1->height() / 2))
        RedrawImage();
}

bool TForm1::OwnWindowKeyDown(const QWidget* focus, const QKeyEvent* event) {
    // Only from the program's own modeless windows (the scale, data and extract windows), and never
    // from a box that takes typed text, where the key belongs to the text.
    const QWidget* window = focus->window();
    if (window == this || window->parentWidget() != this || window->isModal()) return false;
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus)) return false;
    if (const auto* combo = qobject_cast<const QComboBox*>(focus); combo && combo->isEditable()) return false;
    const int key = ShortcutKey(event);
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (key == Qt::Key_M && mods == Qt::NoModifier) {
        if (!magnifier) return false;
        magnifier->action->toggle();
        return true;
    }
    if ((key == Qt::Key_Z &&
         (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) ||
        (key == Qt::Key_Y && mods == Qt::ControlModifier))
        return EditKeyDown(key, ssCtrl | (mods & Qt::ShiftModifier ? ssShift : 0u));
    return false;
}
