// Whole user workflows on a real X server, through the real file and message dialogs: a chart picture of
// known geometry is imported through File > Import Image, its axes are calibrated in "Set the Scale" by
// typing the axis values and clicking the reference points, two named lines are captured by clicking on
// the curves (with wheel zoom, middle and Ctrl drag pans and a Ctrl+Z in between), and the results are
// exported as the combined CSV file, one CSV file per line, and the annotated picture. The files are read
// back: every value lies within what one picture pixel allows, the files have the exact row format, and
// the markers sit on the right picture pixels.
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PointGrid.h"
#include "dialogs/Scale.h"
#include "test_support.h"

#include <QtTest/qtestspontaneevent.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QtEndian>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr int kWaitMs = 10000;  // bound for anything the window system has to deliver

// ------------------------------------------------------------------ charts of known geometry

struct Vec {
    double x, y;
};

// A chart drawn into a picture: chart point (x, y) lies at picture position origin + x * perX + y * perY,
// in picture pixels where pixel (px, py) covers [px, px + 1) x [py, py + 1). origin is a pixel centre and
// the reference values lie whole pixels away from it, so every reference point is a pixel centre.
struct ChartSpec {
    const char* name;
    const char* fileName;  // its suffix says how it is saved
    int filterIndex;       // the open dialog's entry for it: 1 JPG, 2 BMP, 3 PNG
    int width, height;
    Vec origin, perX, perY;
    double xMin, xMax, yMin, yMax;  // typed axis values; the X references lie on y = 0, the Y ones on x = 0
    double (*curve1)(double);
    double (*curve2)(double);
    std::vector<double> xs1, xs2;  // chart x of the points captured on each curve
    Vec strayPoint;                // chart position of a mistaken capture, undone with Ctrl+Z
};

Vec PictureAt(const ChartSpec& c, double x, double y) {
    return {c.origin.x + x * c.perX.x + y * c.perY.x, c.origin.y + x * c.perX.y + y * c.perY.y};
}

// The chart values at picture position (u, v): the inverse of PictureAt.
Vec ChartAt(const ChartSpec& c, double u, double v) {
    const double det = c.perX.x * c.perY.y - c.perX.y * c.perY.x;
    const double du = u - c.origin.x, dv = v - c.origin.y;
    return {(du * c.perY.y - dv * c.perY.x) / det, (dv * c.perX.x - du * c.perX.y) / det};
}

// Chart units that one picture pixel stands for, in X and in Y: a step of up to a pixel in each picture
// direction.
Vec OnePixel(const ChartSpec& c) {
    const double det = c.perX.x * c.perY.y - c.perX.y * c.perY.x;
    return {(std::abs(c.perY.y) + std::abs(c.perY.x)) / std::abs(det),
            (std::abs(c.perX.x) + std::abs(c.perX.y)) / std::abs(det)};
}

// Draws the chart: white page, axes with a tick at every tenth of the range and at the reference values,
// both curves, as a scan of a printed chart would show them.
QImage DrawChart(const ChartSpec& c) {
    QImage img(c.width, c.height, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const double scale = c.width / 1000.0;  // line widths grow with the page
    auto at = [&](double x, double y) {
        const Vec v = PictureAt(c, x, y);
        return QPointF(v.x, v.y);
    };
    p.setPen(QPen(Qt::black, std::max(1.0, 2 * scale)));
    const double xEnd = c.xMax * 1.1, yEnd = c.yMax * 1.1;
    p.drawLine(at(0, 0), at(xEnd, 0));
    p.drawLine(at(0, 0), at(0, yEnd));
    const double tickX = 6 * scale / std::hypot(c.perY.x, c.perY.y);  // 6 px long, in chart units
    const double tickY = 6 * scale / std::hypot(c.perX.x, c.perX.y);
    for (int i = 0; i <= 10; ++i) {
        const double x = c.xMax * i / 10, y = c.yMax * i / 10;
        p.drawLine(at(x, -tickX), at(x, tickX));
        p.drawLine(at(-tickY, y), at(tickY, y));
    }
    for (double x : {c.xMin, c.xMax}) p.drawLine(at(x, -2 * tickX), at(x, 2 * tickX));
    for (double y : {c.yMin, c.yMax}) p.drawLine(at(-2 * tickY, y), at(2 * tickY, y));
    for (auto [curve, color] :
         {std::pair{c.curve1, QColor(40, 40, 40)}, std::pair{c.curve2, QColor(90, 90, 90)}}) {
        QPainterPath path(at(0, curve(0)));
        for (int i = 1; i <= 400; ++i) path.lineTo(at(c.xMax * i / 400, curve(c.xMax * i / 400)));
        p.strokePath(path, QPen(color, std::max(1.0, 2 * scale)));
    }
    return img;
}

double Upright1(double x) {
    return 10 + 6 * x;
}
double Upright2(double x) {
    return 50 + 30 * std::sin(x);
}
double Rotated1(double x) {
    return 5 + 0.3 * x;
}
double Rotated2(double x) {
    return 34 + 10 * std::sin(x / 12);
}
double Scan1(double x) {
    return 20 + 0.6 * x;
}
double Scan2(double x) {
    return 60 + 25 * std::sin(x / 12);
}

const ChartSpec kCharts[] = {
    // An upright chart as a PNG file: X from 0 to 10 over 800 pixels, Y from 0 to 100 over 500.
    {"UprightPng",
     "upright chart.png",
     3,
     1000,
     700,
     {100.5, 620.5},
     {80, 0},
     {0, -5},
     1,
     9,
     20,
     100,
     Upright1,
     Upright2,
     {1.5, 3.5, 5.5, 7.5},
     {2, 5, 6.5, 8},
     {9.5, 90}},
    // Axes turned by about 10 degrees and 100 degrees apart, saved as a BMP file.
    {"RotatedShearedBmp",
     "rotated.bmp",
     2,
     1000,
     700,
     {200.5, 550.5},
     {4.9, -0.85},
     {-2.7, -7.5},
     20,
     100,
     10,
     50,
     Rotated1,
     Rotated2,
     {30, 50, 70, 90},
     {25, 45, 65, 85},
     {95, 48}},
    // A large scan as a JPEG file: 8000 x 6000 pixels.
    {"LargeScanJpeg",
     "scan.jpg",
     1,
     8000,
     6000,
     {800.5, 5400.5},
     {64, 0},
     {0, -45},
     10,
     90,
     10,
     90,
     Scan1,
     Scan2,
     {15, 35, 55, 75},
     {15, 35, 55, 75},
     {95, 95}},
};

// A picture pixel and the chart values of its centre.
struct Target {
    int px, py;
    Vec value;
};

Target TargetAt(const ChartSpec& c, double x, double y) {
    const Vec v = PictureAt(c, x, y);
    const int px = static_cast<int>(std::floor(v.x)), py = static_cast<int>(std::floor(v.y));
    return {px, py, ChartAt(c, px + 0.5, py + 0.5)};
}

// ------------------------------------------------------------------ reading the results back

// The rows of a file whose every row ends with CR LF; fails on a bare CR or LF or a missing last CR LF.
AssertionResult ReadCrLfRows(const QString& path, QStringList& rows) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return AssertionFailure() << "cannot open " << path.toStdString();
    const QByteArray bytes = f.readAll();
    if (!bytes.endsWith("\r\n"))
        return AssertionFailure() << path.toStdString() << " does not end with CR LF";
    const QList<QByteArray> parts = bytes.chopped(2).split('\n');
    rows.clear();
    for (const QByteArray& part : parts) {
        if (!part.endsWith('\r') && &part != &parts.back())
            return AssertionFailure() << path.toStdString() << ": a row ends with a bare LF";
        const QByteArray row = &part == &parts.back() ? part : part.chopped(1);
        if (row.contains('\r')) return AssertionFailure() << path.toStdString() << ": a bare CR";
        rows << QString::fromLocal8Bit(row);
    }
    return AssertionSuccess();
}

// A number as the program writes it: optional minus, digits, optional fraction, optional exponent.
AssertionResult ParseNumber(const QString& text, double& value) {
    static const QRegularExpression form(
        QStringLiteral("^-?[0-9]+(\\%1[0-9]+)?(E-?[0-9]+)?$").arg(TForm1::DecimalSeparator()));
    if (!form.match(text).hasMatch())
        return AssertionFailure() << "not a number text: \"" << text.toStdString() << '"';
    QString c = text;
    c.replace(TForm1::DecimalSeparator(), u'.');
    bool ok = false;
    value = c.toDouble(&ok);
    return ok ? AssertionSuccess() : AssertionFailure() << "not a number: " << text.toStdString();
}

// Reads pixels of a 24-bit uncompressed BMP file without loading the whole picture.
class BmpPixels {
public:
    AssertionResult Open(const QString& path) {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            return AssertionFailure() << "cannot open " << path.toStdString();
        const QByteArray h = file.read(54);
        auto u32 = [&](int at) { return qFromLittleEndian<quint32>(h.constData() + at); };
        auto u16 = [&](int at) { return qFromLittleEndian<quint16>(h.constData() + at); };
        if (h.size() < 54 || !h.startsWith("BM")) return AssertionFailure() << "not a BMP file";
        if (u16(28) != 24 || u32(30) != 0)
            return AssertionFailure() << "not 24-bit uncompressed: " << u16(28);
        dataOffset = u32(10);
        width = static_cast<qint32>(u32(18));
        const auto h32 = static_cast<qint32>(u32(22));
        bottomUp = h32 > 0;
        height = std::abs(h32);
        rowSize = (static_cast<qint64>(width) * 3 + 3) / 4 * 4;
        if (file.size() < dataOffset + rowSize * height) return AssertionFailure() << "the file is truncated";
        return AssertionSuccess();
    }
    QColor Pixel(int x, int y) {
        const qint64 row = bottomUp ? height - 1 - y : y;
        file.seek(dataOffset + row * rowSize + qint64(x) * 3);
        const QByteArray bgr = file.read(3);
        return QColor(uchar(bgr[2]), uchar(bgr[1]), uchar(bgr[0]));
    }
    // The pixels of the 8 x 8 marker centred on (x, y) that are not `color`.
    int MarkerMismatches(int x, int y, QColor color) {
        int wrong = 0;
        for (int row = y - 4; row < y + 4; ++row)
            for (int col = x - 4; col < x + 4; ++col) wrong += Pixel(col, row) != color;
        return wrong;
    }

    int width = 0, height = 0;

private:
    QFile file;
    qint64 dataOffset = 0, rowSize = 0;
    bool bottomUp = true;
};

// ------------------------------------------------------------------ driving the windows

// Runs trigger, which opens a modal dialog and returns once it is closed, while a timer waits for the
// dialog: once QApplication::activeModalWidget() is a Dialog with the given objectName, answer runs on it.
// Fails when no such dialog appeared; any other modal window that shows up instead is closed after the
// wait so the run goes on.
template <class Dialog>
AssertionResult AnswerModal(const QString& objectName, const std::function<void()>& trigger,
                            const std::function<void(Dialog*)>& answer) {
    QWidget* answered = nullptr;  // compared only, never used: the dialog may be gone
    QString closedByForce;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<Dialog*>(modal);
        if (!answered && dialog && dialog->objectName() == objectName) {
            answered = dialog;
            waited.restart();
            answer(dialog);
        } else if (modal && waited.elapsed() > kWaitMs) {
            // The answer did not close the dialog, or another window came instead: close it and go on.
            closedByForce =
                modal->objectName() + QStringLiteral(" \"") + modal->windowTitle() + QLatin1Char('"');
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                closedByForce += QStringLiteral(": ") + box->text();
            modal->close();
        }
    });
    poll.start();
    trigger();
    poll.stop();
    if (!closedByForce.isEmpty())
        return AssertionFailure() << "closed by force after waiting: " << closedByForce.toStdString();
    if (!answered)
        return AssertionFailure() << "no modal " << Dialog::staticMetaObject.className() << " \""
                                  << objectName.toStdString() << "\" appeared";
    return AssertionSuccess();
}

// Makes window the active window and waits until it is. Without a window manager the X server's focus
// events can come late: the window that just lost a menu or a dialog may take the focus back after the
// new one got it, so the request is repeated until the application agrees.
bool Activate(QWidget* window) {
    return QTest::qWaitFor(
        [&] {
            if (QApplication::activeWindow() == window) return true;
            window->activateWindow();
            return false;
        },
        kWaitMs);
}

// Answers a file dialog as a user does: chooses an entry of the type list with the keyboard, clicks into
// the file name box, types the path over what the dialog proposed and presses the accept button.
void TypeIntoFileDialog(QFileDialog* dialog, const QString& path, int filterIndex = 0) {
    if (filterIndex > 0) {
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        for (int guard = 0; types && types->currentIndex() != filterIndex - 1 && guard < 10; ++guard)
            QTest::keyClick(types, types->currentIndex() < filterIndex - 1 ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_TRUE(types && types->currentIndex() == filterIndex - 1)
            << "could not choose type " << filterIndex;
    }
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* accept = nullptr;
    for (QAbstractButton* b : buttons ? buttons->buttons() : QList<QAbstractButton*>())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) accept = qobject_cast<QPushButton*>(b);
    if (!edit || !accept) {
        ADD_FAILURE() << "not the Qt file dialog: no file name box or accept button";
        dialog->reject();
        return;
    }
    // The dialog selects the files that match what is typed so far and drops those earlier guesses only
    // while the box has the keyboard focus; without it, the accept button would take a stale guess.
    if (!Activate(dialog)) ADD_FAILURE() << "the file dialog did not become active";
    QTest::mouseClick(edit, Qt::LeftButton);
    if (!edit->hasFocus()) ADD_FAILURE() << "the file name box did not take the focus";
    auto type = [&](const QString& text) {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();  // the completer's list
    };
    type(path);
    QTest::mouseClick(accept, Qt::LeftButton);
}

class Workflow : public ::testing::TestWithParam<ChartSpec> {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "these tests need a real X server";
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
        form->move(0, 0);  // the dialogs go to the right of it, so nothing covers the picture
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kWaitMs));
        ASSERT_EQ(form->pb1->geometry(), form->img1->geometry());
    }
    void TearDown() override {
        if (Form2) Form2->close();
        if (Form3) Form3->close();
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QWidget* pb1() const { return form->pb1; }
    template <class T = QWidget>
    T* Child(QWidget* window, const char* name) const {
        T* w = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Opens a menu of the menu bar with a click on its title and clicks one of its items.
    AssertionResult ChooseMenuItem(const QString& menuTitle, const QString& itemText) {
        auto* bar = form->findChild<QMenuBar*>(QStringLiteral("mm1"));
        for (QAction* title : bar->actions()) {
            if (QString(title->text()).remove(u'&') != menuTitle) continue;
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
            QMenu* menu = title->menu();
            if (!QTest::qWaitFor([&] { return menu->isVisible(); }, kWaitMs))
                return AssertionFailure() << "the menu " << menuTitle.toStdString() << " did not open";
            for (QAction* item : menu->actions()) {
                if (item->text() != itemText) continue;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
                return AssertionSuccess();
            }
            return AssertionFailure() << "no item " << itemText.toStdString();
        }
        return AssertionFailure() << "no menu " << menuTitle.toStdString();
    }

    // File > Import Image with the real open dialog.
    AssertionResult ImportThroughMenu(const QString& path, int filterIndex) {
        return AnswerModal<QFileDialog>(
            QStringLiteral("openDialog"), [&] { EXPECT_TRUE(ChooseMenuItem("File", "Import Image")); },
            [&](QFileDialog* d) { TypeIntoFileDialog(d, path, filterIndex); });
    }

    // Moves the real pointer over canvas point p of the picture area and waits until the program saw it.
    AssertionResult PointerTo(QPoint p) {
        if (form->mouseX == p.x() && form->mouseY == p.y()) return AssertionSuccess();
        // A pointer already there (left by an earlier test) makes no move: step aside first.
        const std::vector<QPoint> stops =
            QCursor::pos() == pb1()->mapToGlobal(p) ? std::vector{p + QPoint(1, 1), p} : std::vector{p};
        for (const QPoint& stop : stops) {
            QTest::mouseMove(pb1(), stop);
            if (!QTest::qWaitFor([&] { return form->mouseX == stop.x() && form->mouseY == stop.y(); },
                                 kWaitMs))
                return AssertionFailure()
                       << "the pointer move to " << stop.x() << "," << stop.y() << " did not arrive";
        }
        return AssertionSuccess();
    }

    // Turns the wheel by `notches` (positive: away from the user, zooming in) with the pointer at p. The
    // event starts at the picture area like one from the window system and travels up to the window.
    AssertionResult WheelAt(QPoint p, int notches) {
        if (AssertionResult moved = PointerTo(p); !moved) return moved;
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent wheel(QPointF(p), QPointF(pb1()->mapToGlobal(p)), QPoint(),
                              QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            QApplication::instance()->notify(pb1(), &wheel);
        }
        return AssertionSuccess();
    }

    // Drags the picture from `from` to `to`: with the middle button, or with the left button and Ctrl.
    void Drag(QPoint from, QPoint to, bool ctrlLeft) {
        const Qt::MouseButton button = ctrlLeft ? Qt::LeftButton : Qt::MiddleButton;
        const Qt::KeyboardModifiers mods = ctrlLeft ? Qt::ControlModifier : Qt::NoModifier;
        QTest::mousePress(pb1(), button, mods, from);
        QTest::mouseMove(pb1(), (from + to) / 2);
        QTest::mouseMove(pb1(), to);
        QTest::mouseRelease(pb1(), button, mods, to);
    }

    // Canvas pixels per picture pixel in X and in Y.
    double ScaleX() const {
        return double(form->view.imageRect.Width()) / form->document().sourceImage->width();
    }
    double ScaleY() const {
        return double(form->view.imageRect.Height()) / form->document().sourceImage->height();
    }

    // Zooms in with the wheel about the middle of the view until a picture pixel covers at least
    // `minScale` canvas pixels.
    AssertionResult ZoomUntil(double minScale) {
        const QPoint middle(pb1()->width() / 2, pb1()->height() / 2);
        for (int guard = 0; guard < 80 && std::min(ScaleX(), ScaleY()) < minScale; ++guard)
            if (AssertionResult r = WheelAt(middle, 1); !r) return r;
        if (std::min(ScaleX(), ScaleY()) >= minScale) return AssertionSuccess();
        return AssertionFailure() << "the wheel did not zoom in: scale " << ScaleX();
    }

    // The canvas pixel whose position falls inside picture pixel (px, py), as near its centre as the zoom
    // allows (needs a scale of at least 1).
    QPoint CanvasPointOf(int px, int py) const {
        const TRect& r = form->view.imageRect;
        return {r.Left + static_cast<int>(std::ceil((px + 0.5) * ScaleX() - 0.5)),
                r.Top + static_cast<int>(std::ceil((py + 0.5) * ScaleY() - 0.5))};
    }

    // Pans with drags until picture pixel (px, py) lies well inside the view.
    AssertionResult BringIntoView(int px, int py) {
        const int margin = 40, w = pb1()->width(), h = pb1()->height();
        for (int drags = 0; drags < 200; ++drags) {
            const QPoint c = CanvasPointOf(px, py);
            if (c.x() >= margin && c.x() < w - margin && c.y() >= margin && c.y() < h - margin)
                return AssertionSuccess();
            // Move the target towards the middle, by at most what one drag inside the view can do.
            const int dx = std::clamp(w / 2 - c.x(), -(w - 20), w - 20);
            const int dy = std::clamp(h / 2 - c.y(), -(h - 20), h - 20);
            const QPoint from(dx > 0 ? 10 : w - 10, dy > 0 ? 10 : h - 10);
            Drag(from, from + QPoint(dx, dy), drags % 2 == 1);
        }
        return AssertionFailure() << "could not pan to picture pixel " << px << "," << py;
    }

    // A left click on the picture that lands inside picture pixel (px, py).
    AssertionResult ClickPicturePixel(int px, int py) {
        if (AssertionResult r = BringIntoView(px, py); !r) return r;
        const QPoint c = CanvasPointOf(px, py);
        const RelPoint rel = CanvasToRelative(form->view.imageRect, c.x(), c.y());
        const int W = form->document().sourceImage->width(), H = form->document().sourceImage->height();
        if (static_cast<int>(rel.relX * W) != px || static_cast<int>(rel.relY * H) != py)
            return AssertionFailure()
                   << "canvas point " << c.x() << "," << c.y() << " misses picture pixel " << px << "," << py;
        QTest::mouseClick(pb1(), Qt::LeftButton, {}, c);
        return AssertionSuccess();
    }

    // Replaces the text of a box by typing, as a user who selects all and types.
    static void TypeInto(QLineEdit* edit, const QString& text) {
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }

    static QString NumberText(double v) {
        return QString::number(v, 'g', 15).replace(u'.', TForm1::DecimalSeparator());
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
};

// What one line holds at the end: its name, colour and the targets of its points in capture order.
struct ExpectedLine {
    QString name;
    QColor color;
    std::vector<Target> points;
};

TEST_P(Workflow, DigitizeAndExport) {
    const ChartSpec& c = GetParam();
    const QString picturePath = dir.filePath(QString::fromLatin1(c.fileName));
    {
        const QImage chart = DrawChart(c);
        ASSERT_TRUE(chart.save(picturePath, nullptr, 90));
    }

    // ---- import through the menu and the real open dialog
    ASSERT_TRUE(ImportThroughMenu(picturePath, c.filterIndex));
    // A large JPEG shows a preview first; the whole picture follows from another thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->ImportInProgress(); }, 30 * kWaitMs));
    ASSERT_TRUE(form->PictureLoaded());
    EXPECT_EQ(form->document().sourceImage->size(), QSize(c.width, c.height));
    EXPECT_EQ(ShownTitle(form.get()), TForm1::kCaption + " - " + picturePath);

    // ---- capture before calibrating: the program refuses with a message box
    auto* captureButton = Child<QToolButton>(form.get(), "btn6");
    ASSERT_TRUE(AnswerModal<QMessageBox>(
        QStringLiteral("messageBox"), [&] { QTest::mouseClick(captureButton, Qt::LeftButton); },
        [](QMessageBox* box) {
            EXPECT_EQ(box->text(), "Set the Scale first!");
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }));
    EXPECT_EQ(form->mode, pmNone);

    // ---- Set the Scale: the four values, Update Scale, then the four reference points
    QTest::mouseClick(Child<QToolButton>(form.get(), "btn5"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return Form2 && Form2->isVisible(); }, kWaitMs));
    Form2->move(form->frameGeometry().right() + 10, 0);
    const double values[] = {c.xMin, c.xMax, c.yMin, c.yMax};
    const char* boxes[] = {"edt1", "edt2", "edt3", "edt4"};
    for (int i = 0; i < 4; ++i) TypeInto(Child<QLineEdit>(Form2, boxes[i]), NumberText(values[i]));
    QTest::mouseClick(Child<QPushButton>(Form2, "btn1"), Qt::LeftButton);
    EXPECT_EQ(form->document().calibration.xMinValue, c.xMin);
    EXPECT_EQ(form->document().calibration.xMaxValue, c.xMax);
    EXPECT_EQ(form->document().calibration.yMinValue, c.yMin);
    EXPECT_EQ(form->document().calibration.yMaxValue, c.yMax);

    // Every click lands within a quarter picture pixel of the pixel's centre at this zoom.
    ASSERT_TRUE(ZoomUntil(2.0));
    const struct {
        const char* button;
        PickMode mode;
        Target target;
        QColor color;
    } refs[] = {{"btn3", pmXmin, TargetAt(c, c.xMin, 0), Qt::red},
                {"btn4", pmXmax, TargetAt(c, c.xMax, 0), Qt::red},
                {"btn5", pmYmin, TargetAt(c, 0, c.yMin), Qt::blue},
                {"btn6", pmYmax, TargetAt(c, 0, c.yMax), Qt::blue}};
    for (const auto& ref : refs) {
        QTest::mouseClick(Child<QPushButton>(Form2, ref.button), Qt::LeftButton);
        EXPECT_EQ(form->mode, ref.mode) << ref.button;
        ASSERT_TRUE(ClickPicturePixel(ref.target.px, ref.target.py)) << ref.button;
    }
    EXPECT_TRUE(form->document().calibration.Complete());
    QTest::mouseClick(Child<QPushButton>(Form2, "btn7"), Qt::LeftButton);  // Close
    ASSERT_TRUE(QTest::qWaitFor([] { return !Form2; }, kWaitMs));
    EXPECT_EQ(form->mode, pmNone);

    // ---- Point Capture Mode: two named lines, points clicked on the curves
    QTest::mouseClick(captureButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return Form3 && Form3->isVisible(); }, kWaitMs));
    EXPECT_EQ(form->mode, pmCapture);
    Form3->move(form->frameGeometry().right() + 10, 250);
    auto* nameBox = Child<QLineEdit>(Form3, "edt1");
    auto* addLine = Child<QPushButton>(Form3, "btn1");
    TPointGrid* grid = Form3->Grid();

    std::vector<ExpectedLine> expected{{QStringLiteral("Linear fit"), QColor(0, 255, 0), {}},
                                       {QStringLiteral("Wave"), QColor(255, 0, 255), {}}};
    // Line 1 in the preselected colour (lime).
    TypeInto(nameBox, expected[0].name);
    QTest::mouseClick(addLine, Qt::LeftButton);
    ASSERT_EQ(form->document().lines.size(), 1u);
    for (std::size_t i = 0; i < c.xs1.size(); ++i) {
        const double x = c.xs1[i];
        expected[0].points.push_back(TargetAt(c, x, c.curve1(x)));
        ASSERT_TRUE(ClickPicturePixel(expected[0].points.back().px, expected[0].points.back().py));
        if (i == 1) {  // look closer at the next part of the curve: two notches in, about the pointer
            ASSERT_TRUE(WheelAt(QPoint(pb1()->width() / 3, pb1()->height() / 2), 2));
        }
    }
    EXPECT_EQ(form->document().currentLine->PointCount(), static_cast<int>(c.xs1.size()));

    // A stray click, taken back with Ctrl+Z.
    const Target stray = TargetAt(c, c.strayPoint.x, c.strayPoint.y);
    ASSERT_TRUE(ClickPicturePixel(stray.px, stray.py));
    ASSERT_EQ(form->document().currentLine->PointCount(), static_cast<int>(c.xs1.size()) + 1);
    ASSERT_EQ(grid->RowCount(), static_cast<int>(c.xs1.size()) + 3);
    // The click on the picture gave the main window the keyboard again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isActiveWindow(); }, kWaitMs))
        << "the main window did not become active after a click on the picture";
    QWidget* keyTarget = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
    QTest::keyClick(keyTarget, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->document().currentLine->PointCount(), static_cast<int>(c.xs1.size()));
    EXPECT_EQ(grid->RowCount(), static_cast<int>(c.xs1.size()) + 2);
    EXPECT_EQ(grid->Cell(0, static_cast<int>(c.xs1.size()) + 1), "");

    // Step back to see the whole picture, then zoom in again on the way to the next line.
    ASSERT_TRUE(WheelAt(QPoint(pb1()->width() / 2, pb1()->height() / 2), -4));
    ASSERT_LT(ScaleX(), 2.0);

    // Line 2 in fuchsia, chosen with the keyboard three entries below lime.
    TypeInto(nameBox, expected[1].name);
    auto* colors = Child<QComboBox>(Form3, "clrbx1");
    for (int i = 0; i < 3; ++i) QTest::keyClick(colors, Qt::Key_Down);
    EXPECT_EQ(Form3->SelectedColor(), 0xFF00FFu);
    QTest::mouseClick(addLine, Qt::LeftButton);
    ASSERT_EQ(form->document().lines.size(), 2u);
    ASSERT_TRUE(ZoomUntil(2.0));
    for (double x : c.xs2) {
        expected[1].points.push_back(TargetAt(c, x, c.curve2(x)));
        ASSERT_TRUE(ClickPicturePixel(expected[1].points.back().px, expected[1].points.back().py));
    }

    // A left press with Ctrl pans and captures nothing.
    Drag(QPoint(100, 100), QPoint(130, 110), true);
    EXPECT_EQ(form->document().currentLine->PointCount(), static_cast<int>(c.xs2.size()));

    // The grid shows the current (second) line: numbered rows and the values of its points.
    const Vec tolerance{1.5 * OnePixel(c).x, 1.5 * OnePixel(c).y};
    ASSERT_EQ(grid->RowCount(), static_cast<int>(c.xs2.size()) + 2);
    for (int row = 1; row <= static_cast<int>(c.xs2.size()); ++row) {
        EXPECT_EQ(grid->Cell(0, row), QString::number(row));
        double x = 0, y = 0;
        ASSERT_TRUE(ParseNumber(grid->Cell(1, row), x));
        ASSERT_TRUE(ParseNumber(grid->Cell(2, row), y));
        EXPECT_NEAR(x, expected[1].points[row - 1].value.x, tolerance.x) << "grid row " << row;
        EXPECT_NEAR(y, expected[1].points[row - 1].value.y, tolerance.y) << "grid row " << row;
    }

    // ---- exports through the menu and the real save and folder dialogs
    const QString combinedPath = dir.filePath(QStringLiteral("results.csv"));
    ASSERT_TRUE(AnswerModal<QFileDialog>(
        QStringLiteral("saveDialog"),
        [&] { EXPECT_TRUE(ChooseMenuItem("File", "Export Single Result File")); },
        [&](QFileDialog* d) {
            // The proposed name is the picture's name with the export suffix.
            const QString proposed = QFileInfo(picturePath).completeBaseName() + "_Plotsnare.csv";
            EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), proposed);
            TypeIntoFileDialog(d, combinedPath);
        }));
    const QString folder = dir.filePath(QStringLiteral("per line"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(AnswerModal<QFileDialog>(
        QStringLiteral("folderDialog"),
        [&] { EXPECT_TRUE(ChooseMenuItem("File", "Export Multiple Result Files")); },
        [&](QFileDialog* d) { TypeIntoFileDialog(d, folder); }));
    const QString bmpPath = dir.filePath(QStringLiteral("annotated.bmp"));
    ASSERT_TRUE(AnswerModal<QFileDialog>(
        QStringLiteral("saveDialog"), [&] { EXPECT_TRUE(ChooseMenuItem("File", "Export Image")); },
        [&](QFileDialog* d) { TypeIntoFileDialog(d, bmpPath); }));

    // ---- the combined file: names, "X,Y," per line, one row per point index, all with a trailing comma
    QStringList rows;
    ASSERT_TRUE(ReadCrLfRows(combinedPath, rows));
    const std::size_t longest = std::max(expected[0].points.size(), expected[1].points.size());
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(2 + longest));
    EXPECT_EQ(rows[0], expected[0].name + ",," + expected[1].name + ",,");
    EXPECT_EQ(rows[1], "X,Y,X,Y,");
    std::vector<std::vector<QString>> combinedTexts(2);  // "x,y" per line and point, to compare below
    for (std::size_t i = 0; i < longest; ++i) {
        const QStringList fields = rows[static_cast<qsizetype>(2 + i)].split(u',');
        ASSERT_EQ(fields.size(), 5) << rows[static_cast<qsizetype>(2 + i)].toStdString();
        EXPECT_EQ(fields[4], "");
        for (int l = 0; l < 2; ++l) {
            if (i >= expected[l].points.size()) {
                EXPECT_EQ(fields[2 * l] + fields[2 * l + 1], "") << "row " << i;
                continue;
            }
            double x = 0, y = 0;
            ASSERT_TRUE(ParseNumber(fields[2 * l], x));
            ASSERT_TRUE(ParseNumber(fields[2 * l + 1], y));
            EXPECT_NEAR(x, expected[l].points[i].value.x, tolerance.x) << "line " << l << " point " << i;
            EXPECT_NEAR(y, expected[l].points[i].value.y, tolerance.y) << "line " << l << " point " << i;
            combinedTexts[l].push_back(fields[2 * l] + "," + fields[2 * l + 1]);
        }
    }

    // ---- one file per line: "name,", "X,Y", then "x,y" rows without a trailing comma, the same numbers
    for (int l = 0; l < 2; ++l) {
        QStringList lineRows;
        ASSERT_TRUE(ReadCrLfRows(QDir(folder).filePath(expected[l].name + "_Plotsnare.csv"), lineRows));
        QStringList wanted{expected[l].name + ",", "X,Y"};
        for (const QString& xy : combinedTexts[l]) wanted << xy;
        EXPECT_EQ(lineRows, wanted);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);

    // ---- the annotated picture: the picture's size, markers on the picked and captured pixels
    BmpPixels bmp;
    ASSERT_TRUE(bmp.Open(bmpPath));
    EXPECT_EQ(bmp.width, c.width);
    EXPECT_EQ(bmp.height, c.height);
    for (const auto& ref : refs)
        EXPECT_EQ(bmp.MarkerMismatches(ref.target.px, ref.target.py, ref.color), 0) << ref.button;
    for (const ExpectedLine& line : expected)
        for (const Target& t : line.points)
            EXPECT_EQ(bmp.MarkerMismatches(t.px, t.py, line.color), 0)
                << line.name.toStdString() << " at " << t.px << "," << t.py;
    EXPECT_NE(bmp.Pixel(stray.px, stray.py), expected[0].color) << "the undone point is still drawn";
    // The X axis line runs through the middle between its markers; the page beyond is the picture's.
    const int midX = (refs[0].target.px + refs[1].target.px) / 2,
              midY = (refs[0].target.py + refs[1].target.py) / 2;
    bool axisRed = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) axisRed |= bmp.Pixel(midX + dx, midY + dy) == QColor(Qt::red);
    EXPECT_TRUE(axisRed);
    const QColor page = bmp.Pixel(c.width - 3, 3);
    EXPECT_TRUE(page.red() > 200 && page.green() > 200 && page.blue() > 200) << page.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Charts, Workflow, ::testing::ValuesIn(kCharts),
                         [](const ::testing::TestParamInfo<ChartSpec>& info) { return info.param.name; });

}  // namespace
