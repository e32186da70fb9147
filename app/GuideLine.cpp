#include "app/GuideLine.h"

#include "app/CalibrateByClicking.h"
#include "app/Unit1.h"
#include "dialogs/Scale.h"
#include "document/Document.h"
#include "platform/Fonts.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

namespace {

QString PickName(PickMode mode) {
    switch (mode) {
        case pmXmin:
            return QStringLiteral("Xmin");
        case pmXmax:
            return QStringLiteral("Xmax");
        case pmYmin:
            return QStringLiteral("Ymin");
        case pmYmax:
            return QStringLiteral("Ymax");
        default:
            return QString();
    }
}

}  // namespace

QString GuideText(const GuideState& s) {
    if (!s.pictureLoaded)
        return QStringLiteral("Import a picture (Ctrl+I), paste one (Ctrl+V) or drop a file here.");
    if (const QString name = PickName(s.mode); !name.isEmpty())
        return QStringLiteral("Click the %1 reference point on the picture.").arg(name);
    if (const int i = PerspectivePickIndex(s.mode); i >= 0)
        return QStringLiteral("Click perspective point %1 on the picture.").arg(i + 1);
    if (s.mode == pmCapture) {
        if (!s.hasCurrentLine) return QStringLiteral("Add a line in the data window to capture.");
        return QStringLiteral("Click to add a point to '%1' — Ctrl+Z takes it back.").arg(s.currentLineName);
    }
    if (s.scaleDialogOpen)
        return QStringLiteral("Type the values, press Update Scale, then Get Screen Point for each.");
    if (!s.calibrationComplete)
        return QStringLiteral("Set the Scale: two points on each axis and their values.");
    return QStringLiteral("Press Point Capture Mode to capture points.");
}

GuideLine::GuideLine(TForm1& form) : QObject(&form), form_(form) {
    // The panel takes the free part of the status bar after the design's three panels.
    auto* status = form.findChild<QHBoxLayout*>(QStringLiteral("statusLayout"));
    panel_ = new QLabel(form.findChild<QWidget*>(QStringLiteral("rzstsbr2")));
    panel_->setObjectName(QStringLiteral("guideLine"));
    panel_->setAccessibleName(QStringLiteral("Guide"));
    panel_->setFrameShape(QFrame::Panel);
    panel_->setFrameShadow(QFrame::Sunken);
    panel_->setMargin(2);
    panel_->setMinimumWidth(1);
    panel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (status) {
        const int fill = status->count() - 1;  // the spacer that ends the row
        status->insertWidget(fill, panel_, 1);
    }

    // The hint lies over the empty picture area; presses and drops go through to the picture below.
    auto* picture = form.findChild<QGridLayout*>(QStringLiteral("pictureLayout"));
    hint_ = new QLabel(form.findChild<QWidget*>(QStringLiteral("pnl1")));
    hint_->setObjectName(QStringLiteral("emptyPictureHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent"));
    hint_->setText(
        QStringLiteral("<p style='font-size:14pt'>No picture yet</p>"
                       "<p>Import one with File &gt; Import Image (Ctrl+I),<br>paste one with Ctrl+V,"
                       "<br>or drop a picture file here.</p>"));
    if (picture) picture->addWidget(hint_, 0, 0);
    // Once: the offer of View > Windows Beside the Picture, under the hint.
    if (!QSettings().value(QStringLiteral("view/windowsBesideOffered"), false).toBool()) {
        offer_ = new QPushButton(QStringLiteral("Open the tool windows beside the picture"),
                                 form.findChild<QWidget*>(QStringLiteral("pnl1")));
        offer_->setObjectName(QStringLiteral("offerWindowsBeside"));
        offer_->setToolTip(
            QStringLiteral("View > Windows Beside the Picture: the data, scale and extract windows "
                           "open beside the main window, never over the picture."));
        if (picture) picture->addWidget(offer_, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
        connect(offer_, &QPushButton::clicked, this, [this] {
            if (auto* action = form_.findChild<QAction*>(QStringLiteral("WindowsBeside1")))
                action->setChecked(true);
            DropOffer();
        });
    }

    Document& doc = form.document();
    for (auto signal : {&Document::pictureReplaced, &Document::calibrationChanged,
                        &Document::currentLineChanged, &Document::historyChanged})
        connect(&doc, signal, this, &GuideLine::Refresh);
    connect(&doc, &Document::lineRestyled, this, &GuideLine::Refresh);
    connect(&form, &TForm1::modeChanged, this, &GuideLine::Refresh);
    // A mode button's own toggle is put right after its command ran (a refused command changes no mode).
    for (const char* name : {"btn5", "btn6"})
        if (auto* button = form.findChild<QToolButton*>(QLatin1String(name))) {
            button->setCheckable(true);
            connect(button, &QToolButton::clicked, this, &GuideLine::Refresh);
        }
    qApp->installEventFilter(this);
    Refresh();
}

GuideState GuideLine::State() const {
    const Document& doc = form_.document();
    GuideState s;
    s.pictureLoaded = form_.PictureLoaded();
    s.mode = form_.mode;
    s.calibrationComplete = doc.calibration.Complete();
    s.scaleDialogOpen = Form2 && Form2->isVisible();
    s.hasCurrentLine = doc.currentLine != nullptr;
    if (doc.currentLine) s.currentLineName = doc.currentLine->name;
    return s;
}

QString GuideLine::Text() const {
    return panel_->text();
}

void GuideLine::Refresh() {
    refreshQueued_ = false;
    const GuideState s = State();
    const bool calibrating = form_.calibrateByClicking && form_.calibrateByClicking->IsOn();
    panel_->setText(calibrating ? form_.calibrateByClicking->GuideText() : GuideText(s));
    panel_->setToolTip(panel_->text());
    hint_->setVisible(!s.pictureLoaded);
    if (offer_) {
        // Made once: a picture in the window, or the item switched on otherwise, ends the offer.
        const auto* action = form_.findChild<QAction*>(QStringLiteral("WindowsBeside1"));
        if (s.pictureLoaded || (action && action->isChecked()))
            DropOffer();
        else
            offer_->setVisible(true);
    }
    if (auto* b = form_.findChild<QToolButton*>(QStringLiteral("btn5")))
        b->setChecked(s.scaleDialogOpen || (s.mode >= pmXmin && s.mode <= pmYmax) ||
                      PerspectivePickIndex(s.mode) >= 0);
    if (auto* b = form_.findChild<QToolButton*>(QStringLiteral("btn6"))) b->setChecked(s.mode == pmCapture);
}

void GuideLine::RefreshLater() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshQueued_) Refresh();
    });
}

void GuideLine::PressHandled(bool onPicture) {
    const GuideState s = State();
    QString why;
    if (!s.pictureLoaded)
        why = QStringLiteral("There is no picture yet: import one, paste one or drop a file here.");
    else if (!onPicture && s.mode != pmNone)
        why = QStringLiteral("That click was outside the picture, so it did nothing.");
    else if (s.mode == pmNone && !s.calibrationComplete)
        why = QStringLiteral("That click did nothing: Set the Scale first.");
    else if (s.mode == pmNone)
        why = QStringLiteral("That click did nothing: press Point Capture Mode first.");
    else if (s.mode == pmCapture && !s.hasCurrentLine)
        why = QStringLiteral("No point was added: add a line in the data window first.");
    if (!why.isEmpty()) panel_->setText(why);
}

void GuideLine::DropOffer() {
    QSettings().setValue(QStringLiteral("view/windowsBesideOffered"), true);
    if (offer_) offer_->deleteLater();
    offer_ = nullptr;
}

void GuideLine::Confirm(const QString& text) {
    panel_->setText(text);
    panel_->setToolTip(text);
}

bool GuideLine::eventFilter(QObject* watched, QEvent* event) {
    // The scale dialog shown or hidden changes what comes next.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && qobject_cast<TForm2*>(watched))
        RefreshLater();
    return false;
}
