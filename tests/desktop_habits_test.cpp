// The keyboard as the X server delivers it (xdotool on a private Xvfb): Escape and Enter in the scale
// and data windows, the zoom keys about the centre of the picture area, the menus' mnemonics, and the
// window's keys from the data window; the guide line through each step.
#include "app/CalibrateByClicking.h"
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "test_support.h"
#include "ui_DATAForm.h"
#include "ui_Scale.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kWaitMs = 10000;

bool Xdo(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

class DesktopHabits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is missing";
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
        form->move(0, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kWaitMs));
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(MakeTestPicture(400, 300).save(path));
        form->ImportPicture(path, 3);
        guide = form->findChild<QLabel*>(QStringLiteral("guideLine"));
        ASSERT_TRUE(guide);
    }
    void TearDown() override {
        CloseDialogs();
        form.reset();
        FlushDeletes();
    }
    static bool Activate(QWidget* w) {
        return QTest::qWaitFor(
            [&] {
                if (QApplication::activeWindow() == w) return true;
                w->activateWindow();
                return false;
            },
            kWaitMs);
    }
    static void Settle() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    // Focuses a box and types its new text through the server.
    static bool TypeInto(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        return Xdo({"type", "--delay", "5", text}) &&
               QTest::qWaitFor([&] { return box->text() == text; }, kWaitMs);
    }
    void Calibrate() {
        Calibration c = form->document().calibration;
        PickUprightAxes(c);
        c.xMinValue = 0, c.xMaxValue = 10, c.yMinValue = 0, c.yMaxValue = 5;
        form->document().ApplyCalibration(c, QStringLiteral("Calibrate"));
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
    QLabel* guide = nullptr;
};

TEST_F(DesktopHabits, EnterAppliesTheScaleAndEscapeClosesIt) {
    form->btn5Click();
    ASSERT_TRUE(Form2);
    TForm2* scale = Form2;
    ASSERT_TRUE(Activate(scale));
    ASSERT_TRUE(TypeInto(scale->ui->edt2, QStringLiteral("20")));
    ASSERT_TRUE(Xdo({"key", "Return"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->document().calibration.xMaxValue == 20; }, kWaitMs));
    EXPECT_TRUE(Form2) << "Enter applies; it does not close";

    scale->ui->btn3->click();  // Get Screen Point: Xmin
    EXPECT_EQ(guide->text(), "Click the Xmin reference point on the picture.");
    Settle();  // the main window takes the keyboard for the pick; the scale window takes it back
    ASSERT_TRUE(Activate(scale));
    scale->ui->edt1->setFocus();
    ASSERT_TRUE(Xdo({"key", "Escape"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form2; }, kWaitMs));
    EXPECT_EQ(form->mode, pmNone);
    EXPECT_FALSE(guide->text().startsWith("Click the Xmin"));
}

TEST_F(DesktopHabits, EnterInCaptionAddsTheLineAndTheWindowsKeysWorkFromTheDataWindow) {
    Calibrate();
    form->btn6Click();
    ASSERT_TRUE(Form3);
    TForm3* data = Form3;
    ASSERT_TRUE(Activate(data));
    EXPECT_EQ(guide->text(), "Add a line in the data window to capture.");
    const std::size_t before = form->document().lines.size();
    ASSERT_TRUE(TypeInto(data->ui->edt1, QStringLiteral("sine")));
    ASSERT_TRUE(Xdo({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->document().lines.size() == before + 1; }, kWaitMs));
    EXPECT_EQ(form->document().currentLine->name, "sine");
    EXPECT_EQ(guide->text(), QString::fromUtf8("Click to add a point to 'sine' — Ctrl+Z takes it back."));

    // M toggles the magnifier with the grid focused, but types an m into Caption.
    QAction* magnifier = form->findChild<QAction*>(QStringLiteral("actMagnifier"));
    const bool wasOn = magnifier->isChecked();
    data->ui->StringGridstrngrd1->setFocus();
    ASSERT_TRUE(Xdo({"key", "m"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return magnifier->isChecked() != wasOn; }, kWaitMs));
    data->ui->edt1->setFocus();
    ASSERT_TRUE(Xdo({"key", "m"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return data->ui->edt1->text().endsWith('m'); }, kWaitMs));
    EXPECT_EQ(magnifier->isChecked(), !wasOn);

    // Tab from the grid reaches Current Line's neighbours in the layout's order.
    data->ui->btn1->setFocus();
    ASSERT_TRUE(Xdo({"key", "Tab"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return data->focusWidget() == data->ui->cbb1; }, kWaitMs));

    data->ui->StringGridstrngrd1->setFocus();
    ASSERT_TRUE(Xdo({"key", "Escape"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form3; }, kWaitMs));
    EXPECT_EQ(form->mode, pmNone);
}

TEST_F(DesktopHabits, ZoomKeysWorkAboutTheCentreOfThePictureArea) {
    ASSERT_TRUE(Activate(form.get()));
    form->btn4Click();
    const TRect fitted = form->view.imageRect;
    const QPointF areaCentre(form->img1->width() / 2, form->img1->height() / 2);
    // Where the area's centre falls on the picture, as a fraction of its width and height.
    const auto under = [&](const TRect& r) {
        return QPointF((areaCentre.x() - r.Left) / (r.Right - r.Left),
                       (areaCentre.y() - r.Top) / (r.Bottom - r.Top));
    };
    const QPointF before = under(fitted);
    ASSERT_TRUE(Xdo({"key", "ctrl+plus"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->view.imageRect.Right - form->view.imageRect.Left > fitted.Right - fitted.Left; },
        kWaitMs));
    const QPointF after = under(form->view.imageRect);
    EXPECT_NEAR(after.x(), before.x(), 0.01);
    EXPECT_NEAR(after.y(), before.y(), 0.01);
    ASSERT_TRUE(Xdo({"key", "ctrl+minus"}));
    ASSERT_TRUE(Xdo({"key", "ctrl+minus"}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form->view.imageRect.Right - form->view.imageRect.Left < fitted.Right - fitted.Left; },
        kWaitMs));
    ASSERT_TRUE(Xdo({"key", "ctrl+0"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->view.imageRect == fitted; }, kWaitMs));
}

TEST_F(DesktopHabits, AltOpensTheMenusByTheirMnemonics) {
    ASSERT_TRUE(Activate(form.get()));
    const struct {
        const char* key;
        const char* menu;
    } menus[] = {{"alt+f", "File1"},
                 {"alt+e", "mnuEdit"},
                 {"alt+v", "mnuView"},
                 {"alt+t", "mnuTools"},
                 {"alt+h", "Help1"}};
    for (const auto& m : menus) {
        SCOPED_TRACE(m.key);
        auto* menu = form->findChild<QMenu*>(QLatin1String(m.menu));
        ASSERT_TRUE(menu);
        ASSERT_TRUE(Xdo({"key", m.key}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, kWaitMs));
        ASSERT_TRUE(Xdo({"key", "Escape"}));
        ASSERT_TRUE(Xdo({"key", "Escape"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, kWaitMs));
        Settle();
    }
}

TEST_F(DesktopHabits, WindowsBesideThePictureLeaveTheFittedPictureUncovered) {
    Calibrate();
    QAction* beside = form->findChild<QAction*>(QStringLiteral("WindowsBeside1"));
    ASSERT_TRUE(beside);
    beside->setChecked(false);
    QSettings().remove(QStringLiteral("windows"));
    // The designed start: the window centred on the screen, the picture fitted.
    const QRect screen = form->screen()->availableGeometry();
    form->move(screen.center() - form->rect().center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->frameGeometry().center().x() >= screen.center().x() - 40; }, kWaitMs));
    form->btn4Click();
    const auto pictureOnScreen = [&] {
        const TRect& r = form->view.imageRect;
        return QRect(form->img1->mapToGlobal(QPoint(r.Left, r.Top)),
                     QSize(r.Right - r.Left, r.Bottom - r.Top));
    };
    const auto openData = [&] {
        form->btn6Click();
        EXPECT_TRUE(Form3);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form3.data(), kWaitMs));
        Settle();
        return Form3->frameGeometry();
    };
    // Off: centred on the main window, as designed, over the picture.
    QRect data = openData();
    EXPECT_LE(std::abs(data.center().x() - form->geometry().center().x()), 30);
    EXPECT_TRUE(data.intersects(pictureOnScreen()));
    CloseDialogs();

    beside->setChecked(true);
    data = openData();
    EXPECT_FALSE(data.intersects(pictureOnScreen()))
        << "data window " << data.x() << "," << data.y() << " " << data.width() << "x" << data.height();
    EXPECT_FALSE(data.intersects(form->frameGeometry()));
    EXPECT_TRUE(screen.contains(data)) << "on the screen";
    // Where the user puts it, it comes back.
    Form3->move(data.topLeft() + QPoint(-5, 30));
    Settle();
    const QPoint put = Form3->pos();
    CloseDialogs();
    openData();
    EXPECT_EQ(Form3->pos(), put);
    CloseDialogs();
}

TEST_F(DesktopHabits, AFittedViewStaysFittedWhenTheWindowGrowsWithWindowsBesideOn) {
    QAction* beside = form->findChild<QAction*>(QStringLiteral("WindowsBeside1"));
    const QSize start = form->size();
    const auto fitFor = [&] {
        ViewGeometry v = form->view;
        v.FitToWindow(400, 300, form->img1->width(), form->img1->height());
        return v.imageRect;
    };
    const struct {
        const char* what;
        bool on;
        bool zoomed;
    } cases[] = {{"off: the rectangle stays", false, false},
                 {"on: fitted stays fitted", true, false},
                 {"on: a zoomed view keeps its zoom", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        beside->setChecked(c.on);
        form->resize(start);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == start; }, kWaitMs));
        form->btn4Click();
        if (c.zoomed) form->btn2Click();
        const TRect before = form->view.imageRect;
        const double zoom = form->view.zoom;
        form->resize(start + QSize(300, 200));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == start + QSize(300, 200); }, kWaitMs));
        Settle();
        if (c.on && !c.zoomed) {
            EXPECT_EQ(form->view.imageRect, fitFor());
        } else {
            EXPECT_EQ(form->view.imageRect, before);
            EXPECT_EQ(form->view.zoom, zoom);
        }
    }
    beside->setChecked(false);
}

// The small job as a user does it with the new tools (import through the dialog, a linear calibration,
// one line of 9 points, the CSV export), counting every click and key press beyond the typed values and
// file names. Before them it took about 36; the count is printed for bench/README.md.
TEST_F(DesktopHabits, TheSmallJobTakesFewClicksAndKeys) {
    ScriptedPrompts* scripted = &prompts;
    SetPrompts(nullptr);  // the real file dialogs
    const QString chart = dir.filePath(QStringLiteral("job.png"));
    ASSERT_TRUE(MakeTestPicture(400, 300).save(chart));
    const QString csv = dir.filePath(QStringLiteral("job.csv"));
    int clicks = 0, keys = 0, calibrationClicks = 0;
    const auto key = [&](QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        ++keys;
        QTest::keyClick(w, k, m);
        QCoreApplication::processEvents();
    };
    const auto click = [&](QWidget* w, QPoint at) {
        ++clicks;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    };
    // A file dialog answered by typing the path into its name box and pressing Enter.
    // A file dialog answered by typing the path into its name box and pressing Enter, once it is up.
    const auto answerFileDialog = [&](const QString& path) {
        auto* poll = new QTimer(form.get());
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, poll, [&, path, poll, tries] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) {
                if (++*tries > 400) {
                    ADD_FAILURE() << "no file dialog";
                    poll->deleteLater();
                }
                return;
            }
            poll->stop();
            poll->deleteLater();
            // The dialog drops its guesses from what is typed only while the name box has the keyboard.
            if (!Activate(d)) ADD_FAILURE() << "the file dialog did not become active";
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, path);
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();  // the completer's list
            key(edit, Qt::Key_Return);
            if (d->isVisible()) {
                ADD_FAILURE() << "the file dialog stayed open";
                d->reject();
            }
        });
        poll->start(25);
    };
    form.reset();
    FlushDeletes();
    form = MakeMainWindow();
    ASSERT_TRUE(Activate(form.get()));

    answerFileDialog(chart);
    key(form.get(), Qt::Key_I, Qt::ControlModifier);  // Import Image, "All pictures"
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->PictureLoaded(); }, kWaitMs));

    ASSERT_TRUE(Activate(form.get()));                // the window manager's part once the dialog is gone
    key(form.get(), Qt::Key_K, Qt::ControlModifier);  // Calibrate by Clicking
    ASSERT_TRUE(form->calibrateByClicking->IsOn());
    const TRect r = form->view.imageRect;
    const auto at = [&](double fx, double fy) {
        return QPoint(r.Left + int(fx * (r.Right - r.Left)), r.Top + int(fy * (r.Bottom - r.Top)));
    };
    const struct {
        QPoint where;
        const char* value;
    } picks[] = {{at(0.1, 0.9), "0"}, {at(0.9, 0.9), "10"}, {at(0.1, 0.9), "0"}, {at(0.1, 0.1), "5"}};
    for (const auto& p : picks) {
        click(form->pb1, p.where);
        ++calibrationClicks;
        QDialog* box = form->calibrateByClicking->ValueBox();
        ASSERT_TRUE(box);
        auto* value = box->findChild<QLineEdit*>(QStringLiteral("edtValue"));
        QTest::keyClicks(value, QString::fromLatin1(p.value));
        key(value, Qt::Key_Return);
        FlushDeletes();
    }
    ASSERT_TRUE(form->document().calibration.Complete());

    ASSERT_TRUE(Activate(form.get()));
    key(form.get(), Qt::Key_P, Qt::ControlModifier);  // Point Capture Mode
    ASSERT_TRUE(Form3);
    ASSERT_TRUE(Activate(Form3));
    key(Form3->focusWidget(), Qt::Key_Tab);  // from the grid to Caption
    ASSERT_EQ(Form3->focusWidget(), Form3->ui->edt1);
    QTest::keyClicks(Form3->ui->edt1, QStringLiteral("sine"));
    key(Form3->ui->edt1, Qt::Key_Return);  // Add Line
    ASSERT_TRUE(form->document().currentLine);
    for (int i = 0; i < 9; ++i) click(form->pb1, at(0.1 + 0.1 * i, 0.5));
    EXPECT_EQ(form->document().currentLine->PointCount(), 9);

    answerFileDialog(csv);
    key(Form3, Qt::Key_E, Qt::ControlModifier);  // Export Single Result File, from the data window
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(csv); }, kWaitMs));

    std::printf("small job: %d clicks + %d keys = %d (calibration: %d clicks)\n", clicks, keys, clicks + keys,
                calibrationClicks);
    EXPECT_EQ(calibrationClicks, 4);
    EXPECT_LE(clicks + keys, 25);
    SetPrompts(scripted);
}

}  // namespace
