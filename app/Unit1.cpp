// The main window: its widgets and frame, the scene's view commands, the pointer and keyboard handlers
// and the designed commands.
#include "app/Unit1.h"

#include "app/GuideLine.h"
#include "app/MainWindow.h"
#include "app/PhysicalKeys.h"
#include "app/PointerTools.h"
#include "app/ProductInfo.h"
#include "app/SceneWidgets.h"
#include "core/NumberText.h"
#include "dialogs/About.h"
#include "dialogs/DATAForm.h"
#include "dialogs/Extract.h"
#include "dialogs/PictureTool.h"
#include "dialogs/PointGrid.h"
#include "dialogs/Scale.h"
#include "document/Document.h"
#include "output/CsvExport.h"
#include "output/ImageExport.h"
#include "output/SceneDrawing.h"
#include "platform/Colors.h"
#include "platform/ExceptionDisplay.h"
#include "platform/Fonts.h"
#include "platform/PictureDecoder.h"
#include "platform/Prompts.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>

// ================================================================

QPointer<TForm1> Form1;

void ShowMainWindow(const QString& file) {
    Form1 = new TForm1;
    Form1->setAttribute(Qt::WA_DeleteOnClose);
    Form1->show();
    if (!file.isEmpty()) QTimer::singleShot(0, Form1, [file] { Form1->OpenFile(file); });
}

const QString TForm1::kCaption = QStringLiteral("Plotsnare (by Orvel) (20151029)");
const QString TForm1::kOpenFilter =
    QStringLiteral("JPG Image File (*.jpg *.jpeg);;Bitmaps (*.bmp);;PNG Image File (*.png);;"
                   "All pictures (*.jpg *.jpeg *.png *.bmp)");
const QString TForm1::kImageFilter = QStringLiteral("Bitmaps (*.bmp)");
const QString TForm1::kCsvFilter = QStringLiteral("csv (*.csv)");

namespace {

// A chart value as shown to the user; an undefined value (a calibration that cannot convert) is empty.
// On an axis of dates, the date in the axis's format.
QString ValueText(double v, const AxisValueFormat& format) {
    if (!std::isfinite(v)) return QString();
    if (format.IsDate()) return AxisValueText(v, format, QLocale::system(), TForm1::DecimalSeparator());
    return FloatToStr(v, TForm1::DecimalSeparator());
}

}  // namespace

TForm1::TForm1(QWidget* owner)
    : QMainWindow(owner), ui(std::make_unique<Ui::TForm1>()), doc(new Document(this)) {
    ui->setupUi(this);
    setFont(DesignFont(QStringLiteral("Tahoma"), 10));
    ui->mm1->setFont(QApplication::font());
    ui->rztlbr1->setFont(QApplication::font());
    img1 = ui->img1;
    pb1 = ui->pb1;
    img1->form = this;
    pb1->form = this;

    // The picture area: silver panel, the scene starts grey.
    QPalette pal = ui->pnl1->palette();
    pal.setColor(QPalette::Window, ToQColor(clSilver));
    ui->pnl1->setPalette(pal);
    ui->rzfldsts3->setFont(DesignFont(QStringLiteral("Tahoma"), 11, true));
    ui->rzfldsts1->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 11, true));
    ui->rzfldsts3->setText(kCreditText);
    ui->rzfldsts2->setText(kWebsiteCaption);
    rzfldsts2MouseLeave();
    SetUpWindowFrame();

    BuildToolbarIcons();
    WireCommands();
    WireEditing();
    FollowDocument();
    // The tools of the modes; pmNone has none.
    panTool = std::make_unique<TPanTool>(*this);
    modeTools.resize(std::size_t(pmPerspective4) + 1);
    for (PickMode m : {pmXmin, pmXmax, pmYmin, pmYmax})
        modeTools[std::size_t(m)] = std::make_unique<TReferencePickTool>(*this, m);
    modeTools[std::size_t(pmCapture)] = std::make_unique<TCaptureTool>(*this);
    for (int i = 0; i < 4; ++i)
        modeTools[std::size_t(pmPerspective1) + std::size_t(i)] =
            std::make_unique<TPerspectivePickTool>(*this, i);
    WireProjectCommands();
    WireTableCommands();
    WireCalibrationCommands();
    WireExtractCommands();
    WireAxisCommands();
    WireDesktopHabits();
    canvas = QImage(SceneDeviceSize(), QImage::Format_RGB32);
    ClearPictureArea();
    guide = new GuideLine(*this);

    dialogFolder = FirstDialogFolder();
    openFilterIndex = FirstImportEntry();
    qApp->installEventFilter(this);  // sees key presses for the whole window before the focused child

    // The designed client area (751 x 440) below the menu, centred on the screen.
    resize(751, 440 + ui->mm1->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() {
    qApp->removeEventFilter(this);
    // The dialogs go first: the data dialog's grid refers to points of the lines freed below.
    delete Form3.data();
    delete Form2.data();
    // The Extract dialog gives the pointer back to this window as it goes: while this window is whole.
    delete ExtractDialog.data();
    // QWidget's destructor frees the children only after this one has run: the undo stack's last
    // signals must not reach this window's handlers then.
    doc->undoStack->disconnect(this);
    doc->disconnect(this);
    pictureTool = nullptr;
    // FormDestroy: the picture, then every line with its points.
    doc->Clear();
}

QChar TForm1::DecimalSeparator() {
    return SystemDecimalSeparator();
}

// Each name is completed to a resource path, so "zoom-in" becomes :/icons/zoom-in.svg. A name
// without such a resource raises no error; the button just shows no icon.
void TForm1::BuildToolbarIcons() {
    const struct {
        QToolButton* button;
        const char* icon;
    } buttons[] = {
        {ui->btn1, "import"},    {ui->btn7, "export-single"}, {ui->RzToolButton1, "export-multiple"},
        {ui->btn8, "save-image"}, {ui->btn2, "zoom-in"},      {ui->btn3, "zoom-out"},
        {ui->btn4, "fit-window"}, {ui->btn5, "scale"},        {ui->btn6, "capture"},
    };
    for (const auto& b : buttons) b.button->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(b.icon))));
}

void TForm1::WireCommands() {
    // The inner lambda takes no parameters, so the checked flag of clicked and triggered is
    // dropped and plain methods can serve as handlers. Guarded is needed because Qt does not
    // support exceptions that leave a slot. With this as context, the connections end with the
    // window.
    auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(ui->btn1, &QToolButton::clicked, &TForm1::btn1Click);
    bind(ui->btn7, &QToolButton::clicked, &TForm1::btn7Click);
    bind(ui->RzToolButton1, &QToolButton::clicked, &TForm1::ExportMultipleResultFiles1Click);
    bind(ui->btn8, &QToolButton::clicked, &TForm1::btn8Click);
    bind(ui->btn2, &QToolButton::clicked, &TForm1::btn2Click);
    bind(ui->btn3, &QToolButton::clicked, &TForm1::btn3Click);
    bind(ui->btn4, &QToolButton::clicked, &TForm1::btn4Click);
    bind(ui->btn5, &QToolButton::clicked, &TForm1::btn5Click);
    bind(ui->btn6, &QToolButton::clicked, &TForm1::btn6Click);
    bind(ui->Import1, &QAction::triggered, &TForm1::btn1Click);
    bind(ui->Export1, &QAction::triggered, &TForm1::btn7Click);
    bind(ui->ExportMultipleResultFiles1, &QAction::triggered, &TForm1::ExportMultipleResultFiles1Click);
    // Whatever its name suggests, this entry exports the image, like the toolbar's btn8; Exit2 is
    // the one that closes the window.
    bind(ui->Exit1, &QAction::triggered, &TForm1::btn8Click);
    bind(ui->Exit2, &QAction::triggered, &TForm1::Exit2Click);
    bind(ui->About1, &QAction::triggered, &TForm1::About1Click);
}

void TForm1::ClearPictureArea() {
    canvas.fill(ToQColor(clGray));
    img1->update();
}

// ---------------------------------------------------------------- scene

void TForm1::RedrawImage() {
    // The scene is composed at once, but update() only schedules a paint event, so several redraws
    // within one handler lead to a single repaint.
    ComposeLayers();  // app/LayeredScene.cpp
    img1->update();
}

void TForm1::DrawCursor(QPainter& painter) {
    ::DrawCursor(painter, mode, PictureLoaded(), mouseX, mouseY, doc->currentLine);
}

void TForm1::FormResize() {
    // The new canvas has no defined contents, so the whole scene must be composed again. The view
    // is not fitted anew here: zoom and picture position stay as they were.
    canvas = QImage(SceneDeviceSize(), QImage::Format_RGB32);
    RedrawImage();
}

bool TForm1::PictureLoaded() const {
    return doc->PictureLoaded();
}

void TForm1::RefreshGrid() {
    if (!Form3) return;
    Form3->ClearGrid();
    Form3->ShowPoints(doc->currentLine);
}

// ---------------------------------------------------------------- view commands

void TForm1::FitToWindow() {
    if (!PictureLoaded()) return;
    if (view.FitToWindow(doc->sourceImage->width(), doc->sourceImage->height(), img1->width(),
                         img1->height()))
        RedrawImage();
}

void TForm1::btn2Click() {
    if (PictureLoaded() && view.ZoomIn(doc->sourceImage->width(), doc->sourceImage->height())) RedrawImage();
}

void TForm1::btn3Click() {
    if (PictureLoaded() && view.ZoomOut(doc->sourceImage->width(), doc->sourceImage->height())) RedrawImage();
}

void TForm1::btn4Click() { FitToWindow(); }

void TForm1::FormMouseWheelUp() {
    if (PictureLoaded() &&
        view.WheelZoomIn(doc->sourceImage->width(), doc->sourceImage->height(), mouseX, mouseY))
        RedrawImage();
}

void TForm1::FormMouseWheelDown() {
    if (PictureLoaded() &&
        view.WheelZoomOut(doc->sourceImage->width(), doc->sourceImage->height(), mouseX, mouseY))
        RedrawImage();
}

void TForm1::wheelEvent(QWheelEvent* event) {
    MouseWheel(event->angleDelta().y());
    event->accept();
}

void TForm1::MouseWheel(int angleDelta) {
    // One step per notch (120 units); smaller deltas of fine-grained wheels add up to a notch.
    wheelRemainder += angleDelta;
    Guarded([this] {
        // Three deltas of 50 make 150: one step is taken and 30 stays for the next event. A single
        // delta of 240 gives two steps.
        while (wheelRemainder >= 120) {
            // Taken off before the step runs, so a step that throws does not leave its notch
            // behind to be repeated at the next turn.
            wheelRemainder -= 120;
            FormMouseWheelUp();
        }
        while (wheelRemainder <= -120) {
            wheelRemainder += 120;
            FormMouseWheelDown();
        }
    });
}

// ---------------------------------------------------------------- other commands

void TForm1::Exit2Click() { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open. WorkClosed must wait for this answer because it
    // removes the recovery file, which is still wanted if the user cancels.
    if (!MayReplaceWork()) return event->ignore();
    WorkClosed();
    event->accept();
    QMainWindow::closeEvent(event);
}

void TForm1::FocusMainWindow() {
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void TForm1::rzfldsts2Click() { QDesktopServices::openUrl(QUrl(kWebsiteUrl)); }

void TForm1::rzfldsts2MouseMove() {
    QFont f = DesignFont(QStringLiteral("MS Sans Serif"), 11, true);
    f.setUnderline(true);
    ui->rzfldsts2->setFont(f);
    ui->rzfldsts2->setStyleSheet(QStringLiteral("color: #0000ff"));
}

void TForm1::rzfldsts2MouseLeave() {
    ui->rzfldsts2->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 11, true));
    ui->rzfldsts2->setStyleSheet(QStringLiteral("color: #000000"));
}

// ---------------------------------------------------------------- pointer and keyboard

void TForm1::SetMode(PickMode next) {
    mode = next;
    emit modeChanged();
}

QWidget* TForm1::PointerLayer() const {
    return pb1;
}

void TForm1::PanViewBy(int dx, int dy) {
    if (view.PanBy(dx, dy)) RedrawImage();
}

bool TForm1::Panning() const {
    return panTool->Active();
}

TPictureTool* TForm1::ModeTool() const {
    const auto index = static_cast<std::size_t>(mode);
    return index < modeTools.size() ? modeTools[index].get() : nullptr;
}

QMouseEvent TForm1::PointerEvent(QEvent::Type type, Qt::MouseButton button, TShiftState shift) const {
    Qt::MouseButtons buttons;
    if (shift & ssLeft) buttons |= Qt::LeftButton;
    if (shift & ssRight) buttons |= Qt::RightButton;
    if (shift & ssMiddle) buttons |= Qt::MiddleButton;
    Qt::KeyboardModifiers modifiers;
    if (shift & ssShift) modifiers |= Qt::ShiftModifier;
    if (shift & ssCtrl) modifiers |= Qt::ControlModifier;
    if (shift & ssAlt) modifiers |= Qt::AltModifier;
    const QPointF at(mouseX, mouseY);
    return QMouseEvent(type, at, mapToGlobal(at), button, buttons, modifiers);
}

void TForm1::img1MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) {
    mouseX = x;
    mouseY = y;
    QMouseEvent event = PointerEvent(QEvent::MouseButtonPress, button, shift);
    if (panTool->MouseDown(&event, pointerPos)) return;
    if (TPictureTool* tool = ModeTool()) tool->MouseDown(&event, pointerPos);
    if (button == Qt::LeftButton && !pictureTool) guide->PressHandled(PointerOnPicture());
}

void TForm1::img1MouseMove(TShiftState shift, int x, int y) {
    const int oldX = mouseX, oldY = mouseY;
    mouseX = x;
    mouseY = y;
    QMouseEvent event = PointerEvent(QEvent::MouseMove, Qt::NoButton, shift);
    panTool->MouseMove(&event, pointerPos);
    if (PictureLoaded() && Form3 && doc->calibration.Complete()) {
        const RelPoint rel = CanvasToRelative(view.imageRect, mouseX, mouseY);
        double cx = 0, cy = 0;
        ImageToData(doc->calibration, rel.relX, rel.relY, cx, cy);
        Form3->ShowReadout(ValueText(cx, doc->calibration.xValues), ValueText(cy, doc->calibration.yValues));
    }
    pb1->MoveCursorTo(oldX, oldY, mouseX, mouseY);
}

void TForm1::img1MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) {
    mouseX = x;
    mouseY = y;
    QMouseEvent event = PointerEvent(QEvent::MouseButtonRelease, button, shift);
    panTool->MouseUp(&event, pointerPos);
}

void TForm1::img1MouseLeave() {
    panTool->Stop();
}

void TForm1::img1Click() { FocusMainWindow(); }

void TForm1::FormKeyDown(int key, TShiftState shift) {
    // Ctrl+Z takes back the latest step (in capture mode after captures: the last captured point, its
    // grid row included); Ctrl+Shift+Z and Ctrl+Y redo. See app/MenuCommands.cpp.
    EditKeyDown(key, shift);
}

// The one place keys are routed: the tool that has the pointer, then the window's keys (undo, redo,
// nudges...), then the copy key of the points.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // Once per key press, at its first receiver (the focused widget of this window), before it.
        auto* w = qobject_cast<QWidget*>(watched);
        const QWidget* focus = QApplication::focusWidget();
        if (w && w->window() == this && (w == focus || (!focus && w == this))) {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (pictureTool && pictureTool->KeyDown(ke)) return true;
            TShiftState shift = 0;
            if (ke->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
            if (ke->modifiers() & Qt::ShiftModifier) shift |= ssShift;
            if (ke->modifiers() & Qt::AltModifier) shift |= ssAlt;
            // Shortcut letters by their place on the keyboard under non-Latin layouts (Ctrl+Z by its key).
            Guarded([&] { FormKeyDown(ShortcutKey(ke), shift); });
        } else if (w && w == focus) {
            bool used = false;
            Guarded([&] { used = OwnWindowKeyDown(w, static_cast<QKeyEvent*>(event)); });
            if (used) return true;
        }
        if (CopyKeyDown(watched, static_cast<QKeyEvent*>(event))) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- results

void TForm1::btn7Click() {
    if (!PictureLoaded()) return;
    QString fileName;
    if (!CurrentPrompts().SaveFile(
            this, QStringLiteral("Export Single Result File"), ExportFolder(), kCsvFilter,
            DefaultExportName(QString::fromLocal8Bit(doc->imageFileName), QStringLiteral("_Plotsnare.csv")),
            fileName))
        return;
    WriteCombinedCsv(fileName, doc->lines, DecimalSeparator(), doc->calibration.xValues,
                     doc->calibration.yValues);
    RememberExportFolder(QFileInfo(fileName).absolutePath());
    guide->Confirm(QStringLiteral("Wrote %1 to %2.").arg(PointCountText(), QFileInfo(fileName).fileName()));
}

void TForm1::ExportMultipleResultFiles1Click() {
    if (!PictureLoaded()) return;
    QString folder;
    if (!CurrentPrompts().ChooseFolder(this, QStringLiteral("Export Multiple Result Files"), ExportFolder(), folder))
        return;
    const QStringList written = WriteLineCsvFiles(folder, doc->lines, DecimalSeparator(),
                                                  doc->calibration.xValues, doc->calibration.yValues);
    RememberExportFolder(folder);
    guide->Confirm(QStringLiteral("Wrote %1 in %2 file(s) to %3.")
                       .arg(PointCountText())
                       .arg(written.size())
                       .arg(QDir(folder).dirName().isEmpty() ? folder : QDir(folder).dirName()));
    // Lines whose file name an earlier line had taken got a numbered name: say which.
    QStringList renamed;
    for (std::size_t i = 0; i < doc->lines.size(); ++i) {
        const QString fileName = QFileInfo(written[qsizetype(i)]).fileName();
        if (fileName != LineFileName(doc->lines[i]->name))
            renamed << QStringLiteral("\"%1\" → %2").arg(doc->lines[i]->name, fileName);
    }
    if (!renamed.isEmpty())
        MessageDlg(
            this,
            QStringLiteral("Some doc->lines would have had the same file name, so a number was added to "
                           "their files' names:\n%1")
                .arg(renamed.join(u'\n')),
            Prompts::MessageType::Information);
}

void TForm1::btn8Click() {
    if (!PictureLoaded()) return;
    QString fileName;
    if (!CurrentPrompts().SaveFile(
            this, QStringLiteral("Export Image"), ExportFolder(), kImageFilter,
            DefaultExportName(QString::fromLocal8Bit(doc->imageFileName), QStringLiteral("_Plotsnare.bmp")),
            fileName))
        return;
    ExportAnnotatedImage(fileName, *doc->sourceImage, doc->calibration, doc->lines, DecimalSeparator());
    RememberExportFolder(QFileInfo(fileName).absolutePath());
    guide->Confirm(QStringLiteral("Wrote the picture with its markers to %1.").arg(QFileInfo(fileName).fileName()));
}

void TForm1::About1Click() { ShowAboutBox(this); }

// ================================================================
// The frame around the picture area: the toolbar's groove, the status bar's borders and the link panel.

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
            case QEvent::MouseMove:
                form_->rzfldsts2MouseMove();
                break;
            case QEvent::Leave:
                form_->rzfldsts2MouseLeave();
                break;
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pressed_ = true;
                break;
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton) break;
                const QPointF p = mouse->position();
                const bool click = pressed_ && p.x() >= 0 && p.y() >= 0 && p.x() < panel_->width() &&
                                   p.y() < panel_->height();
                pressed_ = false;
                if (click) Guarded([this] { form_->rzfldsts2Click(); });
                break;
            }
            default:
                break;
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
