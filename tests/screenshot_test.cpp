// Screenshots of the windows on a real X server, for a person to look at: the main window with a picture,
// the four reference markers, both axis lines and two captured lines, the scale dialog and the data dialog
// beside it, and the About box. CTest runs this once per scale factor (QT_SCALE_FACTOR=1 and 2); the PNG
// files go to $PLOTSNARE_SCREENSHOT_DIR (default: the working folder) as <window>-scale<N>.png.
//
// Besides saving, it checks what a look at them would: every window is drawn at the full resolution of
// the scale (no upscaled bitmaps), the toolbar icons come out sharp at that resolution, and no button,
// label or box cuts off its text.
#include "app/Magnifier.h"
#include "app/SceneWidgets.h"
#include "app/SelectTool.h"
#include "app/Unit1.h"
#include "dialogs/About.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PointGrid.h"
#include "dialogs/Scale.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kWaitMs = 10000;

QString ScreenshotDir() {
    QString dir = qEnvironmentVariable("PLOTSNARE_SCREENSHOT_DIR");
    if (dir.isEmpty()) dir = QDir::currentPath();
    QDir().mkpath(dir);
    return dir;
}

// A chart to show: axes with ticks and two curves on a white page.
QImage ChartPicture() {
    QImage img(800, 560, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(80, 500, 760, 500);
    p.drawLine(80, 500, 80, 40);
    for (int i = 0; i <= 10; ++i) {
        p.drawLine(80 + 64 * i, 494, 80 + 64 * i, 506);
        p.drawLine(74, 500 - 44 * i, 86, 500 - 44 * i);
    }
    QPainterPath a(QPointF(80, 440)), b(QPointF(80, 300));
    for (int x = 0; x <= 640; x += 4) {
        a.lineTo(80 + x, 440 - 0.55 * x);
        b.lineTo(80 + x, 300 - 150 * std::sin(x / 100.0));
    }
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.drawPath(a);
    p.drawPath(b);
    return img;
}

// The widgets of window whose text does not fit in them: buttons, labels, group box titles.
QStringList ClippedTexts(QWidget* window) {
    QStringList clipped;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        const QFontMetrics fm = w->fontMetrics();
        QString text;
        int room = 0;
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            text = button->text().remove(u'&');
            // The room inside the button's bevel, as the style lays out its label.
            room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        } else if (auto* label = qobject_cast<QLabel*>(w);
                   label && !label->wordWrap() && label->pixmap().isNull()) {
            text = label->text();
            if (Qt::mightBeRichText(text)) continue;
            room = label->contentsRect().width() - 2 * label->margin();
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            text = box->title();
            room = box->width() - 16;  // the frame's corners on either side of the title
        }
        // Trailing spaces show nothing: only the visible text has to fit.
        while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
        if (text.isEmpty()) continue;
        const int needed = fm.horizontalAdvance(text);
        if (needed > room)
            clipped << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                           .arg(w->objectName(), text)
                           .arg(needed)
                           .arg(room);
    }
    return clipped;
}

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "screenshots need a real X server";
        ASSERT_TRUE(dir.isValid());
        scale = qEnvironmentVariableIntValue("QT_SCALE_FACTOR");
        if (scale < 1) scale = 1;
    }
    void TearDown() override {
        if (Form2) Form2->close();
        if (Form3) Form3->close();
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Saves a picture as <name>-scale<N>.png and checks it has the full resolution of the scale.
    void Save(const QPixmap& shot, const QString& name, QSize logicalSize) {
        EXPECT_EQ(shot.devicePixelRatio(), scale) << name.toStdString();
        EXPECT_EQ(shot.size(), logicalSize * scale) << name.toStdString();
        const QString path =
            QDir(ScreenshotDir()).filePath(QStringLiteral("%1-scale%2.png").arg(name).arg(scale));
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    int scale = 1;
};

TEST_F(Screenshots, WindowsWithEverythingShown) {
    form = MakeMainWindow();
    form->move(0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kWaitMs));
    EXPECT_DOUBLE_EQ(form->devicePixelRatio(), scale);

    const QString picture = dir.filePath(QStringLiteral("chart.png"));
    ASSERT_TRUE(ChartPicture().save(picture));
    form->ImportPicture(picture, 3);

    // The four reference points on the axes of the picture and their values.
    Calibration& c = form->document().calibration;
    auto rel = [](double px, double py) { return RelPoint{px / 800, py / 560}; };
    c.xMinRef = rel(144, 500), c.xMaxRef = rel(720, 500), c.yMinRef = rel(80, 456), c.yMaxRef = rel(80, 60);
    c.xMinValue = 1, c.xMaxValue = 10, c.yMinValue = 1, c.yMaxValue = 10;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    form->document().RecalculatePoints();
    form->RedrawImage();

    // Both dialogs open beside the main window, two lines captured through the data dialog.
    form->btn5Click();
    ASSERT_TRUE(Form2);
    Form2->move(form->frameGeometry().right() + 10, 0);
    form->btn6Click();
    ASSERT_TRUE(Form3);
    Form3->move(form->frameGeometry().right() + 10, Form2->frameGeometry().bottom() + 10);
    auto* name = Form3->findChild<QLineEdit*>(QStringLiteral("edt1"));
    auto* add = Form3->findChild<QPushButton*>(QStringLiteral("btn1"));
    auto* colors = Form3->findChild<QComboBox*>(QStringLiteral("clrbx1"));
    ASSERT_TRUE(name && add && colors);
    const struct {
        const char* name;
        int colorIndex;  // in the colour box: 10 lime, 13 fuchsia
        double (*y)(double);
    } lines[] = {{"Straight", 10, [](double x) { return 440 - 0.55 * x; }},
                 {"Wave", 13, [](double x) { return 300 - 150 * std::sin(x / 100.0); }}};
    for (const auto& line : lines) {
        name->setText(QString::fromLatin1(line.name));
        colors->setCurrentIndex(line.colorIndex);
        add->click();
        for (int x = 40; x <= 640; x += 75) {
            int cx = 0, cy = 0;
            RelativeToCanvas(form->view.imageRect, (80 + x + 0.5) / 800, (line.y(x) + 0.5) / 560, cx, cy);
            form->img1MouseDown(Qt::LeftButton, ssLeft, cx, cy);
        }
    }
    ASSERT_EQ(form->document().lines.size(), 2u);
    // The crosshair in the middle of the picture.
    form->img1MouseMove(0, form->pb1->width() / 2, form->pb1->height() / 2);

    for (QWidget* w : {static_cast<QWidget*>(Form2), static_cast<QWidget*>(Form3)})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, kWaitMs));
    // Let every window finish painting before the screen is read.
    for (QWidget* w :
         {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(Form2), static_cast<QWidget*>(Form3)})
        w->repaint();
    QCoreApplication::processEvents();

    Save(form->grab(), QStringLiteral("main"), form->size());
    Save(Form2->grab(), QStringLiteral("scale-dialog"), Form2->size());
    Save(Form3->grab(), QStringLiteral("data-dialog"), Form3->size());
    QScreen* screen = form->screen();
    Save(screen->grabWindow(0), QStringLiteral("screen"), screen->size());

    // The toolbar's SVG icons are rendered for the scale, not scaled up from small bitmaps.
    for (QToolButton* button :
         form->findChild<QWidget*>(QStringLiteral("rztlbr1"))->findChildren<QToolButton*>()) {
        const QPixmap icon = button->icon().pixmap(button->iconSize(), form->devicePixelRatio());
        EXPECT_EQ(icon.size(), button->iconSize() * scale) << button->objectName().toStdString();
    }

    EXPECT_EQ(ClippedTexts(form.get()).join("; ").toStdString(), "");

    // Select Points with the third point of the wave selected, and the magnifier beside the pointer on
    // the fourth.
    form->findChild<QAction*>(QStringLiteral("actSelectPoints"))->setChecked(true);
    form->selectTool->Select({2});
    form->findChild<QAction*>(QStringLiteral("actMagnifier"))->setChecked(true);
    const DataPoint* p = form->document().currentLine->GetPoint(3);
    int px = 0, py = 0;
    RelativeToCanvas(form->view.imageRect, p->relX, p->relY, px, py);
    QMouseEvent move(QEvent::MouseMove, QPointF(px + 0.5, py + 0.5), form->pb1->mapToGlobal(QPointF(px + 0.5, py + 0.5)),
                     Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(form->pb1, &move);
    auto* magnifier = form->findChild<TMagnifier*>(QStringLiteral("magnifier"));
    ASSERT_TRUE(magnifier);
    EXPECT_TRUE(magnifier->IsShown());
    form->repaint();
    QCoreApplication::processEvents();
    Save(form->grab(), QStringLiteral("main-select-magnifier"), form->size());
    form->findChild<QAction*>(QStringLiteral("actMagnifier"))->setChecked(false);  // off again for the next run

    EXPECT_EQ(ClippedTexts(Form2).join("; ").toStdString(), "");
    EXPECT_EQ(ClippedTexts(Form3).join("; ").toStdString(), "");

    // The scale dialog's More section with an axis of dates and an axis of times of day.
    if (!Form2->MoreShown()) Form2->btnMoreClick();
    Form2->findChild<QComboBox*>(QStringLiteral("cbbXValues"))->setCurrentIndex(1);
    Form2->findChild<QComboBox*>(QStringLiteral("cbbYValues"))->setCurrentIndex(2);
    Form2->findChild<QComboBox*>(QStringLiteral("cbbDatePrecision"))->setCurrentIndex(2);
    Form2->repaint();
    QCoreApplication::processEvents();
    Save(Form2->grab(), QStringLiteral("scale-dialog-dates"), Form2->size());
    EXPECT_EQ(ClippedTexts(Form2).join("; ").toStdString(), "");
}

TEST_F(Screenshots, AboutBox) {
    form = MakeMainWindow();
    form->move(0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kWaitMs));
    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
        if (!box || !QTest::qWaitForWindowExposed(box, kWaitMs)) return;
        poll.stop();
        shown = true;
        box->repaint();
        Save(box->grab(), QStringLiteral("about"), box->size());
        // The picture is drawn from an SVG file: at scale 2 it must be rendered for it, not enlarged from a
        // picture of the logical size (soft edges). Fails until About.cpp renders it at the scale; see
        // NOTES-workflow.md.
        if (auto* picture = box->findChild<QLabel*>(QStringLiteral("img1"))) {
            EXPECT_EQ(picture->pixmap().devicePixelRatio(), scale)
                << "the About picture is enlarged, not sharp";
        }
        EXPECT_EQ(ClippedTexts(box).join("; ").toStdString(), "");
        box->close();
    });
    poll.start();
    form->About1Click();
    poll.stop();
    EXPECT_TRUE(shown) << "the About box did not appear";
}

}  // namespace
