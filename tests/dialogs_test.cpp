// The scale dialog (TForm2), the data dialog (TForm3) and the data dialog's point grid.
#include "app/Unit1.h"
#include "core/NumberText.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PointGrid.h"
#include "dialogs/Scale.h"
#include "platform/Colors.h"
#include "test_support.h"
#include "ui_DATAForm.h"
#include "ui_Scale.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUndoStack>

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using MessageType = Prompts::MessageType;

// A number text with the decimal separator of the user's settings in place of '.'.
QString Local(QString text) {
    // The text is taken by value, so the caller's string is unchanged. Every dot is replaced, so
    // pass only texts in which each dot is a decimal point.
    return text.replace(u'.', TForm1::DecimalSeparator());
}

// Adds a point directly to the line, without the grid or any other part of the window hearing of
// it. The relative position defaults to the picture's centre, and x and y are stored as given even
// when they do not fit that position. The returned pointer lets a test follow the point through a
// recalculation.
DataPoint* AddPoint(DataPointList& line, double x, double y, double relX = 0.5, double relY = 0.5) {
    auto* p = new DataPoint;
    p->relX = relX;
    p->relY = relY;
    p->x = x;
    p->y = y;
    EXPECT_TRUE(line.AddPoint(p));
    return p;
}

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// The widgets that Tab visits, in order, starting from `first`.
QStringList TabChain(QWidget* window, QWidget* first) {
    QStringList names;
    QWidget* w = first;
    do {
        // The focus chain is a ring that also links widgets Tab does not stop at, such as labels,
        // so only enabled widgets of this window with a Tab focus policy are recorded. The limit
        // of 100 names ends the loop if the ring does not lead back to the first widget.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->window() == window)
            names << w->objectName();
        w = w->nextInFocusChain();
    } while (w != first && names.size() < 100);
    return names;
}

// The expected place and text of one control, relative to the named parent. A geometry without
// width means that only the position is compared, which suits labels, whose size is not part of
// the design data here.
struct Control {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* text;  // caption, title or box text; nullptr: not checked
};

// Returns an empty text for kinds of widget it does not know, such as combo boxes. Table entries
// for those use nullptr as text so that this result is not compared.
QString TextOf(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* b = qobject_cast<const QPushButton*>(w)) return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return {};
}

void ExpectControls(QWidget* dialog, std::initializer_list<Control> controls) {
    for (const Control& c : controls) {
        auto* w = dialog->findChild<QWidget*>(QString::fromLatin1(c.name));
        // A missing control ends this helper, since the lines below use the pointer. The calling
        // test continues after it.
        ASSERT_NE(w, nullptr) << c.name;
        // Positions are relative to the parent, so the parent is checked first; the same numbers
        // in another group box would be a different place.
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.parent)) << c.name;
        if (c.geometry.width() > 0) {
            EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        } else {
            EXPECT_EQ(w->pos(), c.geometry.topLeft()) << c.name;
        }
        if (c.text) {
            EXPECT_EQ(TextOf(w), QString::fromUtf8(c.text)) << c.name;
        }
    }
}

// No text of the dialog is cut off by its control.
// Centred on the main window, as a window placed by its owner. Without a window manager (plain Xvfb) Qt
// allows for a guessed title bar and border, which moves the dialog by up to 10 x 40 px.
void ExpectCentredOn(const QWidget* dialog, const QWidget* owner) {
    const QPoint offset = dialog->geometry().center() - owner->geometry().center();
    // The Manhattan length adds both distances, so an offset of 10 by 40 gives 50, and the limit
    // leaves one pixel beyond that.
    EXPECT_LE(offset.manhattanLength(), 51) << offset.x() << "," << offset.y();
}

// Measures each text with the font of its own widget and compares it with the widget's current
// size. Call it after the widest texts have been set, because it sees only what is shown at that
// moment. Controls inside closed sections are found as well.
void ExpectTextsFit(QWidget* dialog) {
    for (auto* label : dialog->findChildren<QLabel*>()) {
        const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
        EXPECT_LE(needed, label->width()) << label->objectName().toStdString();
        EXPECT_LE(QFontMetrics(label->font()).height(), label->height()) << label->objectName().toStdString();
    }
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text());
        // Six pixels of the button's width are kept back for its frame.
        EXPECT_LE(needed, button->width() - 6) << button->objectName().toStdString();
    }
}

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { form = MakeMainWindow(); }
    void TearDown() override {
        // The window goes first, then the deferred deletions are carried out, so that no dialog of
        // this test survives into the next one.
        form.reset();
        FlushDeletes();
    }

    TForm2* OpenScale() {
        form->btn5Click();
        EXPECT_TRUE(Form2);
        return Form2;
    }
    TForm3* OpenData() {
        PickUprightAxes(form->document().calibration);
        form->btn6Click();
        EXPECT_TRUE(Form3);
        return Form3;
    }
    void TypeScale(const QString& xMin, const QString& xMax, const QString& yMin, const QString& yMax) {
        Form2->ui->edt1->setText(xMin);
        Form2->ui->edt2->setText(xMax);
        Form2->ui->edt3->setText(yMin);
        Form2->ui->edt4->setText(yMax);
    }
    QStringList CurrentLabels() const {
        return {Form2->ui->lbl5->text(), Form2->ui->lbl6->text(), Form2->ui->lbl7->text(),
                Form2->ui->lbl8->text()};
    }
    QStringList Messages() const {
        QStringList texts;
        for (const auto& m : prompts.messages) texts << m.text;
        return texts;
    }
    bool AddLine(const QString& name) {
        const auto before = form->document().lines.size();
        Form3->ui->edt1->setText(name);
        Form3->btn1Click();
        return form->document().lines.size() == before + 1;
    }
    // What the user's choice in the line chooser does.
    void ChooseLine(int index) {
        Form3->ui->cbb1->setCurrentIndex(index);
        emit Form3->ui->cbb1->activated(index);
    }

    // Declared before form, so it is constructed earlier and destroyed later than the window whose
    // messages it records.
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

// ---------------------------------------------------------------- scale dialog

TEST_F(DialogsTest, ScaleDialogLayoutAsDesigned) {
    TForm2* d = OpenScale();
    EXPECT_EQ(d->windowTitle(), "Set the Scale");
    EXPECT_EQ(d->size(), QSize(393, 221));
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    ExpectCentredOn(d, form.get());
    EXPECT_EQ(d->parentWidget(), form.get());
    EXPECT_TRUE(d->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(d->isModal());
    EXPECT_EQ(d->font().pixelSize(), 10);

    ExpectControls(d, {
                          {"grp1", "TForm2", {6, 6, 277, 81}, "X axix"},
                          {"lbl1", "grp1", {12, 21, 0, 0}, "Xmin Value:"},
                          {"edt1", "grp1", {78, 18, 91, 20}, "0"},
                          {"btn3", "grp1", {180, 15, 83, 25}, "Get Screen Point"},
                          {"lbl2", "grp1", {12, 49, 0, 0}, "Xmax Value:"},
                          {"edt2", "grp1", {78, 48, 91, 20}, "1"},
                          {"btn4", "grp1", {180, 44, 83, 25}, "Get Screen Point"},
                          {"grp2", "TForm2", {6, 91, 277, 80}, "Y axix"},
                          {"lbl3", "grp2", {14, 24, 0, 0}, "Ymin Value:"},
                          {"edt3", "grp2", {78, 16, 91, 20}, "0"},
                          {"btn5", "grp2", {180, 15, 83, 25}, "Get Screen Point"},
                          {"lbl4", "grp2", {12, 49, 0, 0}, "Ymax Value:"},
                          {"edt4", "grp2", {78, 46, 91, 20}, "1"},
                          {"btn6", "grp2", {180, 43, 83, 25}, "Get Screen Point"},
                          {"btn1", "TForm2", {295, 13, 90, 25}, "Update Scale"},
                          {"btn2", "TForm2", {295, 44, 90, 25}, "Cancel"},
                          {"btn7", "TForm2", {296, 76, 90, 25}, "Close"},
                          {"lbl5", "TForm2", {8, 179, 0, 0}, "Current Xmin : 0"},
                          {"lbl6", "TForm2", {8, 197, 0, 0}, "Current Xmax : 1"},
                          {"lbl7", "TForm2", {186, 179, 0, 0}, "Current Ymin : 0"},
                          {"lbl8", "TForm2", {186, 197, 0, 0}, "Current Ymax : 1"},
                      });
    for (QLabel* label : {d->ui->lbl5, d->ui->lbl6, d->ui->lbl7, d->ui->lbl8}) {
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->font().pixelSize(), 10);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), ToQColor(clBlue));
    }
    EXPECT_FALSE(d->ui->lbl1->font().bold());
    // Detect Axes, below Close, is the one addition to the designed dialog.
    EXPECT_EQ(TabChain(d, d->ui->edt1), QStringList({"edt1", "edt2", "btn3", "btn4", "edt3", "edt4", "btn5",
                                                     "btn6", "btn1", "btn2", "btn7", "btnDetectAxes"}));
    EXPECT_EQ(d->btnDetectAxes->geometry(), QRect(296, 111, 90, 25));

    // The widest texts a label shows: fifteen significant digits, with a sign and an exponent.
    d->ShowScale(1.0 / 3, -1.0 / 3, -1.23456789012345e-15, 123456789012345.0);
    ExpectTextsFit(d);
}

TEST_F(DialogsTest, SetTheScaleOpensOnceAndKeepsTypedText) {
    form->document().calibration.xMinValue = 2.5;
    TForm2* d = OpenScale();
    EXPECT_EQ(d->ui->edt1->text(), Local("2.5"));
    EXPECT_EQ(d->ui->lbl5->text(), Local("Current Xmin : 2.5"));

    d->ui->edt1->setText("typed");
    form->btn5Click();
    EXPECT_EQ(Form2, d);
    EXPECT_EQ(d->ui->edt1->text(), "typed");
    EXPECT_TRUE(d->isVisible());
}

TEST_F(DialogsTest, UpdateScaleStopsAtTheFirstBoxThatIsNoNumber) {
    const struct {
        const char* boxes[4];
        const char* bad;  // the trimmed text in the message
    } cases[] = {
        {{"abc", "5", "6", "7"}, "abc"}, {{"2", " 1,5x ", "6", "7"}, "1,5x"}, {{"2", "5", "", "7"}, ""},
        {{"2", "5", "6", "   "}, ""},    {{"9", "5", "9", "nan"}, "nan"},  // order warnings are not reached
                                                                           // either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        prompts.messages.clear();
        TForm2* d = OpenScale();
        d->ui->lbl5->setText("before");
        TypeScale(c.boxes[0], c.boxes[1], c.boxes[2], c.boxes[3]);
        d->btn1Click();
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].type, MessageType::Warning);
        EXPECT_EQ(prompts.messages[0].text,
                  QStringLiteral("'%1' is not a valid floating point value").arg(c.bad));
        // Nothing of the attempt is stored or shown, not even the boxes that did convert.
        EXPECT_EQ(form->document().calibration.xMinValue, 0);
        EXPECT_EQ(form->document().calibration.xMaxValue, 1);
        EXPECT_EQ(form->document().calibration.yMinValue, 0);
        EXPECT_EQ(form->document().calibration.yMaxValue, 1);
        EXPECT_EQ(d->ui->lbl5->text(), "before");
        EXPECT_EQ(d->ui->edt1->text(), c.boxes[0]);
        d->close();
        FlushDeletes();
    }
}

TEST_F(DialogsTest, UpdateScaleWarnsAboutOrderButStoresTheValues) {
    const struct {
        const char* boxes[4];
        QStringList warnings;
        double stored[4];
    } cases[] = {
        {{"5", "2", "7", "-7"},
         {"\"Xmin\" must smaller than \"Xmax\"!", "\"Ymin\" must smaller than \"Ymax\"!"},
         {5, 2, 7, -7}},
        {{"3", "3", "0", "1"}, {"\"Xmin\" must smaller than \"Xmax\"!"}, {3, 3, 0, 1}},
        {{"0", "1", "4", "4"}, {"\"Ymin\" must smaller than \"Ymax\"!"}, {0, 1, 4, 4}},
        {{" 2.5\t", "  10 ", "-1", "1e3"}, {}, {2.5, 10, -1, 1000}},  // blanks are trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boxes[0]);
        prompts.messages.clear();
        form->document().calibration = Calibration{};
        TForm2* d = OpenScale();
        TypeScale(Local(c.boxes[0]), Local(c.boxes[1]), Local(c.boxes[2]), Local(c.boxes[3]));
        d->btn1Click();
        EXPECT_EQ(Messages(), c.warnings);
        for (const auto& m : prompts.messages) EXPECT_EQ(m.type, MessageType::Warning);
        EXPECT_EQ(form->document().calibration.xMinValue, c.stored[0]);
        EXPECT_EQ(form->document().calibration.xMaxValue, c.stored[1]);
        EXPECT_EQ(form->document().calibration.yMinValue, c.stored[2]);
        EXPECT_EQ(form->document().calibration.yMaxValue, c.stored[3]);
        EXPECT_EQ(d->ui->lbl5->text(),
                  "Current Xmin : " + FloatToStr(c.stored[0], TForm1::DecimalSeparator()));
        EXPECT_EQ(d->ui->lbl8->text(),
                  "Current Ymax : " + FloatToStr(c.stored[3], TForm1::DecimalSeparator()));
        // The boxes keep the typed text.
        EXPECT_EQ(d->ui->edt1->text(), Local(c.boxes[0]));
        d->close();
        FlushDeletes();
    }
}

TEST_F(DialogsTest, UpdateScaleRecalculatesOnlyWhenAValueChanges) {
    PickUprightAxes(form->document().calibration);
    TForm3* data = OpenData();
    ASSERT_TRUE(AddLine("L"));
    // Captured at the picture's centre; x and y hold stale values that only a recalculation replaces.
    DataPoint* p = AddPoint(*form->document().currentLine, 111, 222);
    data->ShowPoints(form->document().currentLine);
    TForm2* d = OpenScale();

    d->ui->lbl5->setText("stale");
    d->btn1Click();  // the boxes hold the values in force
    EXPECT_EQ(p->x, 111);
    EXPECT_EQ(data->Grid()->Cell(1, 1), "111");
    EXPECT_EQ(CurrentLabels(),
              QStringList({"Current Xmin : 0", "Current Xmax : 1", "Current Ymin : 0", "Current Ymax : 1"}));

    d->ui->edt4->setText("100");
    d->btn1Click();
    EXPECT_EQ(form->document().calibration.yMaxValue, 100);
    EXPECT_DOUBLE_EQ(p->x, 0.5);
    EXPECT_DOUBLE_EQ(p->y, 50);
    EXPECT_EQ(data->Grid()->Cell(1, 1), Local("0.5"));
    EXPECT_EQ(data->Grid()->Cell(2, 1), "50");
    EXPECT_EQ(data->Grid()->RowCount(), 3);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(DialogsTest, OneThirdShowsTenDecimalsInTheBoxAndFifteenDigitsInTheLabel) {
    TForm2* d = OpenScale();
    d->ui->edt1->setText(Local("0.33333333333333333"));
    d->btn1Click();
    EXPECT_EQ(form->document().calibration.xMinValue, 1.0 / 3);
    EXPECT_EQ(d->ui->edt1->text(), Local("0.33333333333333333"));  // not reformatted
    d->btn7Click();
    EXPECT_FALSE(Form2);
    FlushDeletes();

    d = OpenScale();
    EXPECT_EQ(d->ui->edt1->text(), Local("0.3333333333"));
    EXPECT_EQ(d->ui->lbl5->text(), Local("Current Xmin : 0.333333333333333"));
}

TEST_F(DialogsTest, GetScreenPointArmsPickingOnlyWithAPicture) {
    const struct {
        void (TForm2::*button)();
        PickMode mode;
    } buttons[] = {{&TForm2::btn3Click, pmXmin},
                   {&TForm2::btn4Click, pmXmax},
                   {&TForm2::btn5Click, pmYmin},
                   {&TForm2::btn6Click, pmYmax}};
    TForm2* d = OpenScale();
    for (const auto& b : buttons) {
        form->mode = pmCapture;
        (d->*b.button)();
        EXPECT_EQ(form->mode, pmCapture) << "no picture";
    }
    form->document().sourceImage = std::make_unique<QImage>(MakeTestPicture(40, 30));
    for (const auto& b : buttons) {
        form->mode = pmNone;
        (d->*b.button)();
        EXPECT_EQ(form->mode, b.mode);
    }
    // The later button wins.
    d->btn3Click();
    d->btn6Click();
    EXPECT_EQ(form->mode, pmYmax);
    EXPECT_TRUE(Form2);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(DialogsTest, EveryWayOfClosingEndsTheModeAndFreesTheDialog) {
    const struct {
        const char* how;
        void (*close)(QDialog*);
    } ways[] = {
        {"Cancel", [](QDialog* d) { static_cast<TForm2*>(d)->ui->btn2->click(); }},
        {"Close", [](QDialog* d) { static_cast<TForm2*>(d)->ui->btn7->click(); }},
        {"title bar", [](QDialog* d) { d->close(); }},
        {"data Close", [](QDialog* d) { static_cast<TForm3*>(d)->ui->btn5->click(); }},
        {"data title bar", [](QDialog* d) { d->close(); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.how);
        const bool data = QByteArray(w.how).startsWith("data");
        QPointer<QDialog> d = data ? static_cast<QDialog*>(OpenData()) : static_cast<QDialog*>(OpenScale());
        form->mode = pmCapture;
        w.close(d);
        EXPECT_EQ(form->mode, pmNone);
        EXPECT_FALSE(data ? bool(Form3) : bool(Form2));  // gone at once: nothing reaches it any more
        FlushDeletes();
        EXPECT_FALSE(d);
    }
    // Escape closes either dialog as its Close button does, from whichever control has the focus.
    const struct {
        const char* how;
        bool data;
    } escapes[] = {{"scale Escape", false}, {"data Escape", true}};
    for (const auto& e : escapes) {
        SCOPED_TRACE(e.how);
        QPointer<QDialog> d = e.data ? static_cast<QDialog*>(OpenData()) : static_cast<QDialog*>(OpenScale());
        form->mode = e.data ? pmCapture : pmXmin;
        QWidget* focus = e.data ? static_cast<QWidget*>(static_cast<TForm3*>(d.data())->ui->edt1)
                                : static_cast<QWidget*>(static_cast<TForm2*>(d.data())->ui->edt1);
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_EQ(form->mode, pmNone);
        EXPECT_FALSE(e.data ? bool(Form3) : bool(Form2));
        FlushDeletes();
        EXPECT_FALSE(d);
    }
}

TEST_F(DialogsTest, ClosingTheScaleDialogEndsCaptureWhileTheDataDialogStays) {
    OpenData();
    EXPECT_EQ(form->mode, pmCapture);
    // The scale dialog ends the mode whoever started it: capture was switched on by opening the
    // data dialog, which stays open but no longer captures.
    OpenScale()->btn2Click();
    EXPECT_EQ(form->mode, pmNone);
    EXPECT_TRUE(Form3);
}

TEST_F(DialogsTest, LogAndPerspectiveSettingsOpenBelowTheDesignedLayout) {
    TForm2* d = OpenScale();
    EXPECT_FALSE(d->ui->pnlMore->isVisible());
    d->ui->btnMore->click();
    EXPECT_TRUE(d->ui->pnlMore->isVisible());
    // The dialog grows by exactly the height of the section, so nothing in the designed part has
    // to move.
    EXPECT_EQ(d->size(), QSize(393, 221 + d->ui->pnlMore->height()));
    EXPECT_EQ(d->ui->grp1->geometry(), QRect(6, 6, 277, 81));  // the designed part stays as it is
    EXPECT_EQ(d->ui->chkXLog->text(), "Log");
    EXPECT_EQ(d->ui->chkXLog->accessibleName(), "X axis logarithmic");
    EXPECT_EQ(d->ui->chkYLog->accessibleName(), "Y axis logarithmic");
    EXPECT_EQ(d->ui->rdoPerspective->text(), "Perspective (4 points)");
    // Repeated here because opening the section changes what is laid out and shown.
    ExpectTextsFit(d);
    d->ui->btnMore->click();
    EXPECT_EQ(d->size(), QSize(393, 221));
    EXPECT_FALSE(d->ui->pnlMore->isVisible());
}

TEST_F(DialogsTest, UpdateScaleRefusesValuesTheAxesCannotTake) {
    const struct {
        const char* name;
        const char* boxes[4];
        bool logX, logY, perspective;
        const char* pointY3;  // perspective point 3's Y box
        QString warning;
    } cases[] = {
        {"X too far apart", {"-1e308", "1e308", "0", "1"}, false, false, false, "1",
         "The X axis values are too far apart: their difference is too large to compute. Type values closer "
         "together."},
        {"Y too far apart", {"0", "1", "1e308", "-1e308"}, false, false, false, "1",
         "The Y axis values are too far apart: their difference is too large to compute. Type values closer "
         "together."},
        {"zero on a log X axis", {"0", "100", "0", "1"}, true, false, false, "1",
         "The X axis is logarithmic, so its values must be greater than 0: Xmin is 0."},
        {"negative on a log Y axis", {"1", "100", "1", "-5"}, false, true, false, "1",
         "The Y axis is logarithmic, so its values must be greater than 0: Ymax is -5."},
        {"negative perspective value on a log Y axis", {"0", "1", "0", "1"}, false, true, true, "-2",
         "The Y axis is logarithmic, so its values must be greater than 0: Point 3 Y is -2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        const int steps = form->document().undoStack->count();
        TForm2* d = OpenScale();
        TypeScale(c.boxes[0], c.boxes[1], c.boxes[2], c.boxes[3]);
        d->ui->chkXLog->setChecked(c.logX);
        d->ui->chkYLog->setChecked(c.logY);
        d->ui->rdoPerspective->setChecked(c.perspective);
        for (QLineEdit* box : {d->ui->edtPX1, d->ui->edtPY1, d->ui->edtPX2, d->ui->edtPY2, d->ui->edtPX3,
                               d->ui->edtPX4, d->ui->edtPY4})
            box->setText("1");
        d->ui->edtPY3->setText(c.pointY3);
        d->btn1Click();
        EXPECT_EQ(Messages(), QStringList{c.warning});
        // Nothing stored.
        EXPECT_EQ(form->document().calibration.xMinValue, 0);
        EXPECT_EQ(form->document().calibration.yMaxValue, 1);
        EXPECT_EQ(form->document().calibration.xScale, AxisScale::Linear);
        EXPECT_EQ(form->document().calibration.yScale, AxisScale::Linear);
        EXPECT_FALSE(form->document().calibration.perspective);
        EXPECT_EQ(form->document().undoStack->count(), steps);
        d->close();
        FlushDeletes();
    }
}

TEST_F(DialogsTest, LogAxesAndPerspectiveApplyWithUpdateScaleAsOneStep) {
    PickUprightAxes(form->document().calibration);
    form->document().lines.push_back(std::make_unique<DataPointList>(clLime, psSolid, "L", 1));
    DataPoint* p = AddPoint(*form->document().lines.back(), 0, 0);
    p->relX = p->relY = 0.5;

    TForm2* d = OpenScale();
    d->ui->btnMore->click();
    TypeScale("1", "100", "1", "100");
    d->btn1Click();
    EXPECT_DOUBLE_EQ(p->x, 50.5);
    const int steps = form->document().undoStack->count();
    d->ui->chkXLog->setChecked(true);
    d->ui->chkYLog->setChecked(true);
    d->btn1Click();
    EXPECT_EQ(form->document().calibration.xScale, AxisScale::Log10);
    EXPECT_EQ(form->document().calibration.yScale, AxisScale::Log10);
    EXPECT_DOUBLE_EQ(p->x, 10);  // halfway between 1 and 100 in decades
    EXPECT_DOUBLE_EQ(p->y, 10);
    EXPECT_EQ(form->document().undoStack->count(), steps + 1);
    form->document().undoStack->undo();
    EXPECT_EQ(form->document().calibration.xScale, AxisScale::Linear);
    EXPECT_DOUBLE_EQ(p->x, 50.5);
    form->document().undoStack->redo();

    // Perspective: the four points' values are typed, the points picked on the picture.
    d->ui->rdoPerspective->setChecked(true);
    const char* values[4][2] = {{"1", "1"}, {"100", "1"}, {"100", "100"}, {"1", "100"}};
    QLineEdit* boxes[4][2] = {{d->ui->edtPX1, d->ui->edtPY1}, {d->ui->edtPX2, d->ui->edtPY2},
                              {d->ui->edtPX3, d->ui->edtPY3}, {d->ui->edtPX4, d->ui->edtPY4}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 2; ++k) boxes[i][k]->setText(values[i][k]);
    d->btn1Click();
    EXPECT_TRUE(form->document().calibration.perspective);
    EXPECT_EQ(form->document().calibration.perspectivePoints[2].x, 100);
    EXPECT_EQ(form->document().calibration.perspectivePoints[3].y, 100);
    EXPECT_FALSE(form->document().calibration.Complete()) << "the four points are not picked yet";
    EXPECT_TRUE(prompts.messages.empty());

    form->document().sourceImage = std::make_unique<QImage>(MakeTestPicture(40, 30));
    d->ui->btnP2->click();
    EXPECT_EQ(form->mode, pmPerspective2);

    // A new dialog shows what is in force, the section open.
    d->close();
    FlushDeletes();
    d = OpenScale();
    EXPECT_TRUE(d->ui->pnlMore->isVisible());
    EXPECT_TRUE(d->ui->chkXLog->isChecked());
    EXPECT_TRUE(d->ui->rdoPerspective->isChecked());
    EXPECT_EQ(d->ui->edtPX2->text(), "100");
}

// An axis of dates: the boxes take ISO 8601 dates, the values are seconds since 1970 UTC, the labels
// and a new dialog show dates again; wrong dates and log axes of dates are refused with nothing stored.
TEST_F(DialogsTest, DateAxesTakeDatesInTheBoxesAsOneStep) {
    PickUprightAxes(form->document().calibration);
    form->document().lines.push_back(std::make_unique<DataPointList>(clLime, psSolid, "L", 1));
    DataPoint* p = AddPoint(*form->document().lines.back(), 0, 0);
    p->relX = p->relY = 0.5;

    TForm2* d = OpenScale();
    d->ui->btnMore->click();
    ExpectTextsFit(d);
    auto* xKind = d->findChild<QComboBox*>("cbbXValues");
    auto* yKind = d->findChild<QComboBox*>("cbbYValues");
    auto* precision = d->findChild<QComboBox*>("cbbDatePrecision");
    ASSERT_TRUE(xKind && yKind && precision);
    EXPECT_EQ(xKind->currentText(), "X: numbers");
    EXPECT_FALSE(precision->isEnabled());
    xKind->setCurrentIndex(int(AxisValueKind::DateTime));
    EXPECT_TRUE(precision->isEnabled());
    yKind->setCurrentIndex(int(AxisValueKind::TimeOfDay));
    precision->setCurrentIndex(int(DatePrecision::Day));
    const int steps = form->document().undoStack->count();

    const struct {
        const char* boxes[4];
        bool logX;
        QString warning;
    } refused[] = {
        {{"2013-02-29", "2013-03-01", "00:00", "12:00"},
         false,
         "'2013-02-29' is not a valid date. Type it as 2013-06-30 or 2013-06-30T14:05:30, or as "},
        {{"2009-01-01", "2013-01-01", "0", "12:00"},
         false,
         "'0' is not a valid time. Type it as 14:05 or 14:05:30, or as "},
        {{"2009-01-01", "2013-01-01", "00:00", "12:00"},
         true,
         "The X axis holds dates or times, so it cannot be logarithmic. Clear its Log box or choose Numbers "
         "for its values."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.boxes[0]);
        prompts.messages.clear();
        TypeScale(r.boxes[0], r.boxes[1], r.boxes[2], r.boxes[3]);
        d->ui->chkXLog->setChecked(r.logX);
        d->btn1Click();
        ASSERT_EQ(Messages().size(), 1);
        EXPECT_TRUE(Messages()[0].startsWith(r.warning)) << Messages()[0].toStdString();
        EXPECT_FALSE(form->document().calibration.xValues.IsDate());
        EXPECT_EQ(form->document().undoStack->count(), steps);
    }
    d->ui->chkXLog->setChecked(false);

    prompts.messages.clear();
    TypeScale(" 2009-01-01", "2013-01-01", "00:00", "12:00");
    d->btn1Click();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(' ').toStdString();
    const Calibration& c = form->document().calibration;
    EXPECT_EQ(c.xMinValue, 1230768000);
    EXPECT_EQ(c.xMaxValue, 1356998400);
    EXPECT_EQ(c.yMaxValue, 43200);
    EXPECT_TRUE(
        (c.xValues == AxisValueFormat{AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Day}));
    EXPECT_EQ(c.yValues.kind, AxisValueKind::TimeOfDay);
    EXPECT_EQ(p->x, (1230768000.0 + 1356998400.0) / 2);
    EXPECT_EQ(p->y, 21600);
    EXPECT_EQ(CurrentLabels(), (QStringList{"Current Xmin : 2009-01-01", "Current Xmax : 2013-01-01",
                                            "Current Ymin : 00:00", "Current Ymax : 12:00"}));
    EXPECT_EQ(form->document().undoStack->count(), steps + 1);

    // A new dialog shows the dates as they were typed, the section open.
    d->close();
    FlushDeletes();
    d = OpenScale();
    EXPECT_TRUE(d->ui->pnlMore->isVisible());
    EXPECT_EQ(d->ui->edt1->text(), "2009-01-01");
    EXPECT_EQ(d->ui->edt4->text(), "12:00");
    EXPECT_EQ(d->findChild<QComboBox*>("cbbXValues")->currentIndex(), int(AxisValueKind::DateTime));

    // The data dialog's grid and read-out show the dates in the axis's format (to the day; a time of day
    // to the minute), and numbers again after undo.
    form->document().currentLine = form->document().lines.back().get();
    form->btn6Click();
    ASSERT_TRUE(Form3);
    TPointGrid* grid = Form3->ui->StringGridstrngrd1;
    EXPECT_EQ(grid->Cell(1, 1), "2011-01-02");  // 2011-01-01T12:00, half a day rounds up
    EXPECT_EQ(grid->Cell(2, 1), "06:00");
    form->document().sourceImage = std::make_unique<QImage>(MakeTestPicture(40, 30));
    form->img1MouseMove({}, 0, 0);
    EXPECT_TRUE(Form3->ui->lbl4->text().startsWith("X : 20")) << Form3->ui->lbl4->text().toStdString();
    EXPECT_TRUE(QRegularExpression("^Y : -?\\d\\d:\\d\\d$").match(Form3->ui->lbl5->text()).hasMatch())
        << Form3->ui->lbl5->text().toStdString();

    // Undo brings back the axes of numbers.
    form->document().undoStack->undo();
    EXPECT_FALSE(form->document().calibration.xValues.IsDate());
    EXPECT_EQ(form->document().calibration.xMinValue, 0);
    EXPECT_EQ(grid->Cell(1, 1), "0.5");
}

// ---------------------------------------------------------------- data dialog

TEST_F(DialogsTest, DataDialogLayoutAsDesigned) {
    TForm3* d = OpenData();
    EXPECT_EQ(d->windowTitle(), "Data");
    EXPECT_EQ(d->size(), QSize(472, 387));
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    EXPECT_FALSE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    ExpectCentredOn(d, form.get());
    EXPECT_EQ(d->parentWidget(), form.get());
    EXPECT_TRUE(d->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(d->isModal());
    EXPECT_EQ(d->font().pixelSize(), 10);

    ExpectControls(d, {
                          {"grp3", "TForm3", {8, 6, 233, 77}, "Current Point"},
                          {"lbl4", "grp3", {16, 24, 0, 0}, "X :"},
                          {"lbl5", "grp3", {16, 42, 0, 0}, "Y :"},
                          {"grp2", "TForm3", {8, 84, 233, 266}, "Line"},
                          {"lbl1", "grp2", {12, 21, 0, 0}, "Caption"},
                          {"edt1", "grp2", {76, 17, 143, 20}, "Line1"},
                          {"lbl2", "grp2", {12, 44, 0, 0}, "Line Color"},
                          {"clrbx1", "grp2", {76, 41, 143, 22}, nullptr},
                          {"lbl6", "grp2", {12, 66, 0, 0}, "Line width"},
                          {"cbb2", "grp2", {76, 64, 143, 20}, nullptr},
                          {"lbl7", "grp2", {12, 90, 0, 0}, "Line Style"},
                          {"cbb3", "grp2", {76, 88, 143, 20}, nullptr},
                          {"btn1", "grp2", {76, 112, 144, 25}, "Add Line"},
                          {"lbl3", "grp2", {12, 145, 0, 0}, "Current Line"},
                          {"cbb1", "grp2", {76, 143, 143, 20}, nullptr},
                          {"btn2", "grp2", {76, 167, 144, 25}, "Delete Line"},
                          {"btn3", "grp2", {76, 198, 144, 26}, "Update Line"},
                          {"btn4", "grp2", {76, 230, 144, 25}, "Clear Line"},
                          {"btn5", "TForm3", {8, 356, 233, 24}, "Close"},
                          {"grp1", "TForm3", {246, 6, 220, 375}, "Line Data"},
                          {"StringGridstrngrd1", "grp1", {8, 16, 204, 351}, nullptr},
                      });
    for (QLabel* label : {d->ui->lbl4, d->ui->lbl5}) {
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->font().pixelSize(), 11);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), ToQColor(clBlue));
    }
    EXPECT_EQ(Items(d->ui->cbb2), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Items(d->ui->cbb3), QStringList({"Solid", "Dash", "psDot", "psDashDot", "psDashDotDot"}));
    EXPECT_EQ(d->ui->cbb2->currentIndex(), 0);
    EXPECT_EQ(d->ui->cbb3->currentIndex(), 0);
    EXPECT_EQ(d->ui->cbb1->count(), 0);
    EXPECT_EQ(d->ui->cbb1->currentIndex(), -1);
    for (QComboBox* box : {d->ui->cbb1, d->ui->cbb2, d->ui->cbb3, d->ui->clrbx1})
        EXPECT_FALSE(box->isEditable());

    const QStringList standard = {"Black",  "Maroon", "Green", "Olive",  "Navy", "Purple",  "Teal", "Gray",
                                  "Silver", "Red",    "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};
    EXPECT_EQ(Items(d->ui->clrbx1).mid(0, 16), standard);
    EXPECT_EQ(d->ui->clrbx1->currentText(), "Lime");
    EXPECT_EQ(d->SelectedColor(), clLime);
    EXPECT_FALSE(d->ui->clrbx1->itemIcon(0).isNull());

    // Tab follows the layout, top to bottom, and leaves the grid instead of moving among its cells.
    EXPECT_EQ(TabChain(d, d->ui->edt1), QStringList({"edt1", "clrbx1", "cbb2", "cbb3", "btn1", "cbb1", "btn2",
                                                     "btn3", "btn4", "btn5", "StringGridstrngrd1"}));
    EXPECT_FALSE(d->ui->StringGridstrngrd1->tabKeyNavigation());

    d->ShowReadout(Local("-1.23456789012345E-15"), Local("-0.333333333333333"));
    EXPECT_EQ(d->ui->lbl4->text(), Local("X : -1.23456789012345E-15"));
    EXPECT_EQ(d->ui->lbl5->text(), Local("Y : -0.333333333333333"));
    ExpectTextsFit(d);
    d->ShowReadout("", "");
    EXPECT_EQ(d->ui->lbl4->text(), "X : ");
}

TEST_F(DialogsTest, PointCaptureModeNeedsAScaleThatConverts) {
    const struct {
        const char* what;
        void (*spoil)(Calibration&);
        const char* message;  // a part of it
    } cases[] = {
        {"Ymax not picked", [](Calibration& c) { c.yMaxSet = false; }, "Set the Scale first!"},
        {"Xmin not picked", [](Calibration& c) { c.xMinSet = false; }, "Set the Scale first!"},
        {"X points stacked", [](Calibration& c) { c.xMaxRef.relX = c.xMinRef.relX; }, "same picture column"},
        {"Y points level", [](Calibration& c) { c.yMaxRef.relY = c.yMinRef.relY; }, "same picture row"},
        {"parallel axes",
         [](Calibration& c) {
             c.xMinRef = {0.25, 0.5};
             c.xMaxRef = {0.75, 0.75};
             c.yMinRef = {0.5, 0.25};
             c.yMaxRef = {0.75, 0.375};
         },
         "same direction"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.messages.clear();
        form->document().calibration = Calibration{};
        PickUprightAxes(form->document().calibration);
        c.spoil(form->document().calibration);
        form->mode = pmYmin;
        form->btn6Click();
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].type, MessageType::Information);
        EXPECT_TRUE(prompts.messages[0].text.contains(QString::fromLatin1(c.message)))
            << prompts.LastMessage().toStdString();
        EXPECT_EQ(form->mode, pmYmin);
        // Picked points that cannot convert still leave the lines reachable: the data dialog opens,
        // only capture mode stays off.
        const bool picked = form->document().calibration.Complete();
        EXPECT_EQ(bool(Form3), picked);
        CloseDialogs();
    }
}

TEST_F(DialogsTest, PointCaptureModeOpensOnceWithoutReloading) {
    form->document().lines.push_back(std::make_unique<DataPointList>(clRed, psSolid, "A", 1));
    form->document().lines.push_back(std::make_unique<DataPointList>(clBlue, psSolid, "B", 1));
    AddPoint(*form->document().lines[1], 1, 2);
    form->document().currentLine = form->document().lines[1].get();

    TForm3* d = OpenData();
    EXPECT_EQ(form->mode, pmCapture);
    // A new dialog makes the first line current.
    EXPECT_EQ(Items(d->ui->cbb1), QStringList({"A", "B"}));
    EXPECT_EQ(d->ui->cbb1->currentIndex(), 0);
    EXPECT_EQ(form->document().currentLine, form->document().lines[0].get());
    EXPECT_EQ(d->Grid()->RowCount(), 2);

    ChooseLine(1);
    form->mode = pmNone;
    form->btn6Click();
    EXPECT_EQ(Form3, d);
    EXPECT_EQ(form->mode, pmCapture);
    EXPECT_EQ(d->ui->cbb1->currentIndex(), 1);
    EXPECT_EQ(form->document().currentLine, form->document().lines[1].get());
    EXPECT_EQ(d->Grid()->RowCount(), 3);

    // Closed and opened again: the first line is current once more.
    d->btn5Click();
    FlushDeletes();
    d = OpenData();
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(d->ui->cbb1->currentIndex(), 0);
    EXPECT_EQ(form->document().currentLine, form->document().lines[0].get());
}

TEST_F(DialogsTest, AFreshDataDialogWithoutLines) {
    form->document().currentLine = nullptr;
    TForm3* d = OpenData();
    EXPECT_EQ(d->ui->cbb1->count(), 0);
    EXPECT_EQ(form->document().currentLine, nullptr);
    EXPECT_EQ(d->Grid()->RowCount(), 2);
    EXPECT_EQ(d->Grid()->Cell(0, 0), "NO.");
    EXPECT_EQ(d->Grid()->Cell(0, 1), "");
}

TEST_F(DialogsTest, AddLineChecksTheNameTrimmedAndCaseSensitive) {
    OpenData();
    const struct {
        const char* typed;
        const char* message;  // nullptr: added
    } steps[] = {
        {"Line1", nullptr},
        {"Line1", "Duplicate line name!"},
        {"line1", nullptr},                      // case matters
        {"  Line1 \t", "Duplicate line name!"},  // blanks are trimmed
        {"   ", "Input a line name!"},
        {"", "Input a line name!"},
        {" Line 2 ", nullptr},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        prompts.messages.clear();
        const bool added = AddLine(s.typed);
        EXPECT_EQ(added, s.message == nullptr);
        if (s.message) {
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].type, MessageType::Warning);
            EXPECT_EQ(prompts.messages[0].text, s.message);
        } else {
            EXPECT_TRUE(prompts.messages.empty());
        }
    }
    EXPECT_EQ(Items(Form3->ui->cbb1), QStringList({"Line1", "line1", "Line 2"}));
    EXPECT_EQ(form->document().lines.back()->name, "Line 2");
    EXPECT_EQ(form->document().currentLine, form->document().lines.back().get());
    EXPECT_EQ(Form3->ui->cbb1->currentIndex(), 2);
}

TEST_F(DialogsTest, AddLineTakesThePenFromTheControls) {
    TForm3* d = OpenData();
    d->SetSelectedColor(0xFF00FF);
    d->ui->cbb2->setCurrentIndex(4);
    d->ui->cbb3->setCurrentIndex(3);
    ASSERT_TRUE(AddLine("P"));
    const DataPointList& line = *form->document().lines.back();
    EXPECT_EQ(line.color, 0xFF00FFu);
    EXPECT_EQ(line.width, 5);
    EXPECT_EQ(line.style, psDashDot);
    EXPECT_EQ(line.PointCount(), 0);
    EXPECT_EQ(d->Grid()->RowCount(), 2);

    // A colour outside the list is added to it when chosen.
    const int count = d->ui->clrbx1->count();
    d->SetSelectedColor(0x123456);
    EXPECT_EQ(d->ui->clrbx1->count(), count + 1);
    EXPECT_EQ(d->SelectedColor(), 0x123456u);
    d->SetSelectedColor(0x123456);
    EXPECT_EQ(d->ui->clrbx1->count(), count + 1);
}

TEST_F(DialogsTest, ChooseLoadsThePenButNotTheNameAndUpdateRenames) {
    TForm3* d = OpenData();
    d->SetSelectedColor(clRed);
    d->ui->cbb2->setCurrentIndex(2);
    d->ui->cbb3->setCurrentIndex(1);
    ASSERT_TRUE(AddLine("A"));
    d->SetSelectedColor(clLime);
    d->ui->cbb2->setCurrentIndex(0);
    d->ui->cbb3->setCurrentIndex(4);
    ASSERT_TRUE(AddLine("B"));
    AddPoint(*form->document().lines[0], 0.25, 4);

    // Setting the chooser from code is no choice of the user's.
    d->ui->cbb1->setCurrentIndex(0);
    EXPECT_EQ(form->document().currentLine, form->document().lines[1].get());

    d->ui->edt1->setText("typed");
    ChooseLine(0);
    EXPECT_EQ(form->document().currentLine, form->document().lines[0].get());
    EXPECT_EQ(d->SelectedColor(), clRed);
    EXPECT_EQ(d->ui->cbb2->currentIndex(), 2);
    EXPECT_EQ(d->ui->cbb3->currentIndex(), 1);
    EXPECT_EQ(d->ui->edt1->text(), "typed");
    EXPECT_EQ(d->Grid()->RowCount(), 3);
    EXPECT_EQ(d->Grid()->Cell(1, 1), Local("0.25"));

    // Update renames the chosen line to the box's text; a name already in use is accepted.
    d->ui->edt1->setText(" B ");
    d->SetSelectedColor(clBlue);
    d->ui->cbb2->setCurrentIndex(4);
    d->ui->cbb3->setCurrentIndex(2);
    d->btn3Click();
    EXPECT_TRUE(prompts.messages.empty());
    const DataPointList& a = *form->document().lines[0];
    EXPECT_EQ(a.name, "B");
    EXPECT_EQ(a.color, clBlue);
    EXPECT_EQ(a.width, 5);
    EXPECT_EQ(a.style, psDot);
    EXPECT_EQ(Items(d->ui->cbb1), QStringList({"B", "B"}));
    EXPECT_EQ(d->ui->cbb1->currentIndex(), 0);
    EXPECT_EQ(form->document().currentLine, &a);

    // A blank name changes nothing.
    d->ui->edt1->setText(" ");
    d->SetSelectedColor(clBlack);
    d->btn3Click();
    EXPECT_EQ(prompts.LastMessage(), "Input a line name!");
    EXPECT_EQ(a.name, "B");
    EXPECT_EQ(a.color, clBlue);
}

TEST_F(DialogsTest, DeleteLineChoosesTheLastRemainingLine) {
    TForm3* d = OpenData();
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(AddLine(name));
    AddPoint(*form->document().lines[2], 7, 8);
    ChooseLine(1);
    d->ui->edt1->setText("kept");
    d->btn2Click();
    EXPECT_EQ(Items(d->ui->cbb1), QStringList({"A", "C"}));
    EXPECT_EQ(d->ui->cbb1->currentIndex(), 1);
    ASSERT_EQ(form->document().lines.size(), 2u);
    EXPECT_EQ(form->document().currentLine, form->document().lines[1].get());
    EXPECT_EQ(form->document().currentLine->name, "C");
    EXPECT_EQ(d->Grid()->RowCount(), 3);
    EXPECT_EQ(d->Grid()->Cell(0, 1), "1");
    EXPECT_EQ(d->ui->edt1->text(), "kept");

    ChooseLine(0);
    d->btn2Click();  // A goes, C (one point) is shown
    d->btn2Click();  // C goes
    EXPECT_TRUE(form->document().lines.empty());
    EXPECT_EQ(d->ui->cbb1->count(), 0);
    EXPECT_EQ(d->ui->cbb1->currentIndex(), -1);
    EXPECT_EQ(form->document().currentLine, nullptr);
    // The grid keeps its rows, all blank, until a line is shown again.
    EXPECT_EQ(d->Grid()->RowCount(), 3);
    for (int col = 0; col < 3; ++col) EXPECT_EQ(d->Grid()->Cell(col, 1), "");

    // With nothing chosen, Delete, Update and Clear do nothing.
    d->btn2Click();
    d->btn3Click();
    d->btn4Click();
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(DialogsTest, ClearLineKeepsTheLineAndRestartsNumbering) {
    TForm3* d = OpenData();
    ASSERT_TRUE(AddLine("A"));
    DataPointList& line = *form->document().currentLine;
    for (int i = 0; i < 5; ++i) AddPoint(line, i, i);
    d->ShowPoints(&line);
    EXPECT_EQ(d->Grid()->RowCount(), 7);
    d->btn4Click();
    EXPECT_EQ(line.PointCount(), 0);
    EXPECT_EQ(line.name, "A");
    EXPECT_EQ(form->document().currentLine, &line);
    EXPECT_EQ(d->Grid()->RowCount(), 2);
    EXPECT_EQ(d->Grid()->Cell(0, 1), "");
}

// ---------------------------------------------------------------- the grid on its own

TEST(PointGrid, KeepsTheRowProtocol) {
    // The grid counts rows with the header as row 0, points from row 1, and one blank row at the
    // end, so an empty grid has 2. The model below it does not count the header: its row 0 is row
    // 1 of Cell, and its row count is one lower.
    TPointGrid grid;
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(QStringList({grid.Cell(0, 0), grid.Cell(1, 0), grid.Cell(2, 0)}),
              QStringList({"NO.", "X", "Y"}));
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), "NO.");
    EXPECT_EQ(grid.columnWidth(0), 50);
    EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 1)) & Qt::ItemIsEditable);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    DataPointList line(clLime, psSolid, "L", 1);
    AddPoint(line, 0.1234567891234, -2);
    // A value that is not a number shows as an empty cell, and 1e-10 shows as 0 because it
    // vanishes in the nine decimals the grid displays.
    AddPoint(line, nan, 1e-10);
    AddPoint(line, -0.5, 123456.0000000004);

    grid.ShowLine(line);
    const QStringList expected[] = {
        {"1", Local("0.123456789"), "-2"}, {"2", "", "0"}, {"3", Local("-0.5"), "123456"}, {"", "", ""}};
    // Header, three points and the blank row. The loop below reads exactly these rows, so a wrong
    // count ends the test here.
    ASSERT_EQ(grid.RowCount(), 5);
    for (int row = 1; row < 5; ++row)
        EXPECT_EQ(QStringList({grid.Cell(0, row), grid.Cell(1, row), grid.Cell(2, row)}), expected[row - 1])
            << row;
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 1)).toString(), Local("0.123456789"));
    EXPECT_EQ(grid.model()->rowCount(), 4);

    // A capture: one more row, the former blank row gets the point.
    DataPoint* fourth = AddPoint(line, 4, 4);
    // The grid grows before the row is filled. With 5 rows the blank one is row 4; after growing
    // to 6, RowCount() - 2 is again 4, so the point lands in the former blank row and row 5
    // becomes the new one.
    grid.SetRowCount(grid.RowCount() + 1);
    grid.SetPointRow(grid.RowCount() - 2, line.PointCount(), fourth);
    EXPECT_EQ(grid.RowCount(), 6);
    EXPECT_EQ(grid.Cell(0, 4), "4");
    EXPECT_EQ(grid.Cell(0, 5), "");

    // Undo: one row less, the removed point's row becomes the blank row.
    grid.SetRowCount(grid.RowCount() - 1);
    grid.ClearRow(grid.RowCount() - 1);
    line.DeleteLastPoint();
    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(grid.Cell(0, 3), "3");
    EXPECT_EQ(grid.Cell(0, 4), "");

    // Empties the cells but keeps the number of rows and the header.
    grid.ClearCells();
    EXPECT_EQ(grid.RowCount(), 5);
    for (int row = 1; row < 5; ++row)
        for (int col = 0; col < 3; ++col) EXPECT_EQ(grid.Cell(col, row), "");
    EXPECT_EQ(grid.Cell(0, 0), "NO.");

    // Filling after a long line shrinks the grid again; the number column keeps its width.
    DataPointList empty(clLime, psSolid, "E", 1);
    grid.ShowLine(empty);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.columnWidth(0), 50);
}

TEST(PointGrid, AHundredThousandRowsReferToTheirPoints) {
    constexpr int n = 100000;
    DataPointList line(clLime, psSolid, "L", 1);
    for (int i = 0; i < n; ++i) AddPoint(line, i * 0.5, -i);
    TPointGrid grid;
    // The same size as the grid has in the data dialog; a shown grid of known size is needed for
    // the scrolling check at the end.
    grid.resize(204, 351);
    grid.show();
    grid.ShowLine(line);
    EXPECT_EQ(grid.RowCount(), n + 2);
    // Row n holds the last point, the one with index n - 1 = 99999, so X is 99999 * 0.5 = 49999.5
    // and Y is -99999.
    EXPECT_EQ(grid.Cell(0, n), "100000");
    EXPECT_EQ(grid.Cell(1, n), Local("49999.5"));
    EXPECT_EQ(grid.Cell(2, n), "-99999");
    EXPECT_EQ(grid.Cell(0, n + 1), "");

    // Rows keep the point, not a text made at filling time: a value changed afterwards shows as it is now.
    line.GetPoint(n - 1)->x = 0.25;
    EXPECT_EQ(grid.Cell(1, n), Local("0.25"));
    grid.scrollToBottom();
    // Lets pending layout and scrolling work finish before the position at the bottom edge is
    // asked for.
    QCoreApplication::processEvents();
    // rowAt gives the row of the model, which leaves out the header, so n here is the same row as
    // n + 1 in Cell.
    EXPECT_EQ(grid.rowAt(grid.viewport()->height() - 1), n);  // the blank row is the last one shown
}

}  // namespace
