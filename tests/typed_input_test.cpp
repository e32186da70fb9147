// Whatever a person types into the boxes: a clear message or a sound result, nothing lost, no crash.
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/Scale.h"
#include "test_support.h"
#include "ui_DATAForm.h"
#include "ui_Scale.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Types text into the axis and line dialogs' boxes, clicks their buttons and checks what the
// program says and stores. The fixture first imports a 400 by 300 picture through the real menu
// action, so both tests start with a loaded picture and no lines. Questions and messages go
// through the scripted prompts: a test queues the answers before it triggers an action and reads
// the recorded messages afterwards. Names that are accepted then go through both exports, the
// combined file and one file per line.
class TypedInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
        const QString path = dir.filePath(QStringLiteral("chart.png"));
        ASSERT_TRUE(MakeTestPicture(400, 300).save(path));
        // Must be queued before the trigger: with an empty queue the prompt answers as if the user
        // had cancelled, and no picture would load.
        prompts.files.push_back({path, 3});
        form->findChild<QAction*>("Import1")->trigger();
        ASSERT_TRUE(form->PictureLoaded());
    }
    void TearDown() override {
        // The dialogs go while the main window still exists; the second flush then runs the
        // deletions that destroying the window leaves pending.
        CloseDialogs();
        form.reset();
        FlushDeletes();
    }

    // Declared first and so destroyed last: the folder outlives the window and the prompts that
    // work with its files.
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

TEST_F(TypedInputTest, AxisValuesThatAreNoNumbersAreRefusedAndNothingChanges) {
    form->findChild<QToolButton*>("btn5")->click();
    ASSERT_TRUE(Form2);
    const bool pointLocale = TForm1::DecimalSeparator() == u'.';
    const QString cases[] = {QString(), QStringLiteral("   "), QStringLiteral("1e999"), QStringLiteral("-1e999"),
                             QStringLiteral("nan"), QStringLiteral("inf"), QStringLiteral("1,5"),
                             QString(10000, u'7'), QString(10000, u'x'), QStringLiteral("1\u202E5")};
    for (const QString& typed : cases) {
        if (typed == QStringLiteral("1,5") && !pointLocale) continue;
        prompts.messages.clear();
        Form2->ui->edt2->setText(typed);
        Form2->ui->btn1->click();
        ASSERT_EQ(prompts.messages.size(), 1u) << typed.left(20).toStdString();
        EXPECT_EQ(prompts.messages[0].type, Prompts::MessageType::Warning);
        const QString& text = prompts.messages[0].text;
        EXPECT_TRUE(text.endsWith(QStringLiteral("is not a valid floating point value"))) << text.toStdString();
        EXPECT_LT(text.size(), 200) << "a long text is shortened in the message";
        EXPECT_EQ(form->document().calibration.xMaxValue, 1) << "nothing is stored";
    }
    // A sound number with blanks around it is taken.
    prompts.messages.clear();
    Form2->ui->edt2->setText(QStringLiteral("  2.5e3  ").replace(u'.', TForm1::DecimalSeparator()));
    Form2->ui->btn1->click();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(form->document().calibration.xMaxValue, 2500);
}

TEST_F(TypedInputTest, LineNamesOfAnyKindEitherWarnOrWorkThroughTheExports) {
    PickUprightAxes(form->document().calibration);
    form->findChild<QToolButton*>("btn6")->click();
    ASSERT_TRUE(Form3);

    for (const QString& blank : {QString(), QStringLiteral(" \t ")}) {
        prompts.messages.clear();
        Form3->ui->edt1->setText(blank);
        Form3->ui->btn1->click();
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, "Input a line name!");
    }
    EXPECT_TRUE(form->document().lines.empty());

    const QString names[] = {QStringLiteral("tab\there\x01x"), QStringLiteral("\u05e9\u05dc\u05d5\u05dd"),
                             QStringLiteral("a/b\\c"), QString(10000, u'n')};
    prompts.messages.clear();
    for (const QString& name : names) {
        Form3->ui->edt1->setText(name);
        Form3->ui->btn1->click();
        const TRect r = form->view.imageRect;
        form->img1MouseDown(Qt::LeftButton, ssLeft, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    EXPECT_TRUE(prompts.messages.empty());
    ASSERT_EQ(form->document().lines.size(), 4u);
    EXPECT_EQ(form->document().lines[3]->name.size(), 10000);
    EXPECT_EQ(Form3->ui->cbb1->count(), 4);
    for (const auto& line : form->document().lines) EXPECT_EQ(line->PointCount(), 1);

    // The combined file takes every name. One file per line: a 10,000-character name is cut to what a
    // file name may hold (255 bytes), and every line's file is written.
    const QString csv = dir.filePath(QStringLiteral("all.csv"));
    prompts.files.push_back({csv, 1});
    form->findChild<QAction*>("Export1")->trigger();
    EXPECT_TRUE(prompts.messages.empty()) << prompts.LastMessage().toStdString();
    EXPECT_TRUE(QFile::exists(csv));

    const QString folder = dir.filePath(QStringLiteral("lines"));
    ASSERT_TRUE(QDir().mkpath(folder));
    prompts.folders.push_back(folder);
    form->findChild<QAction*>("ExportMultipleResultFiles1")->trigger();
    EXPECT_TRUE(prompts.messages.empty()) << prompts.LastMessage().left(300).toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/tab_here_x_Plotsnare.csv")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/\u05e9\u05dc\u05d5\u05dd_Plotsnare.csv")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/a_b_c_Plotsnare.csv")));
    EXPECT_TRUE(QFile::exists(folder + u'/' + QString(255 - 14, u'n') + QStringLiteral("_Plotsnare.csv")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
    EXPECT_EQ(form->document().lines.size(), 4u) << "nothing lost";
}

}  // namespace
