// The import dialog's "All pictures" entry, which lets the file's content choose the decoder, and the
// type and folder it remembers from one run to the next.
#include "app/Unit1.h"
#include "document/Document.h"
#include "test_support.h"
#include "ui_Scale.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

class ForgivingImport : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
    }
    void TearDown() override {
        form.reset();
        QCoreApplication::processEvents();
        QSettings().clear();
    }
    QString Save(const QImage& img, const QString& name, const char* format) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path, format));
        return path;
    }
    void Import(const QString& path, int entry) {
        prompts.files.push_back({path, entry});
        form->findChild<QAction*>("Import1")->trigger();
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

TEST_F(ForgivingImport, AllPicturesDecodesByTheFilesContentWhateverItsName) {
    const QImage picture = MakeTestPicture(120, 80);
    const struct {
        const char* name;
        const char* format;
    } cases[] = {
        {"png-named.jpg", "PNG"}, {"jpeg.jpeg", "JPG"}, {"bitmap.png", "BMP"},
        {"plain.png", "PNG"},     {"no-suffix", "JPG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Save(picture, c.name, c.format);
        Import(path, TForm1::kAllPicturesEntry);
        ASSERT_TRUE(form->PictureLoaded()) << prompts.LastMessage().toStdString();
        EXPECT_EQ(form->document().sourceImage->size(), QSize(120, 80));
        EXPECT_EQ(form->document().imageFileName, path.toLocal8Bit());
        EXPECT_EQ(form->document().sourceImage->pixel(0, 0) & 0xFFFFFF, 0u);
        EXPECT_EQ(form->document().sourceImage->pixel(60, 40) & 0xF0F0F0, 0xF0F0F0u);
    }
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ForgivingImport, TheDesignsEntriesKeepTheirDecoderAndNoPictureIsRefusedByName) {
    const QString png = Save(MakeTestPicture(50, 40), "chart.jpg", "PNG");
    Import(png, 1);  // JPG Image File: read as JPEG, so refused
    EXPECT_FALSE(form->PictureLoaded());
    QFile text(dir.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some words\n");
    text.close();
    Import(text.fileName(), TForm1::kAllPicturesEntry);
    EXPECT_FALSE(form->PictureLoaded());
    EXPECT_TRUE(prompts.LastMessage().contains(text.fileName())) << prompts.LastMessage().toStdString();
    EXPECT_TRUE(prompts.LastMessage().contains("no JPEG, BMP or PNG picture"));
}

TEST_F(ForgivingImport, TheTypeAndTheFolderAreRememberedForTheNextRun) {
    // A first run starts with "All pictures" in the Pictures (or home) folder.
    form->findChild<QAction*>("Import1")->trigger();
    ASSERT_EQ(prompts.startEntries.size(), 1u);
    EXPECT_EQ(prompts.startEntries.back(), TForm1::kAllPicturesEntry);
    EXPECT_EQ(prompts.startFolders.back(), TForm1::FirstDialogFolder());

    QDir(dir.path()).mkdir("charts");
    const QString bmp = Save(MakeTestPicture(50, 40), "charts/chart.bmp", "BMP");
    Import(bmp, 2);
    ASSERT_TRUE(form->PictureLoaded());
    form.reset();
    form = MakeMainWindow();
    form->findChild<QAction*>("Import1")->trigger();
    EXPECT_EQ(prompts.startEntries.back(), 2);
    EXPECT_EQ(prompts.startFolders.back(), dir.filePath("charts") + "/");

    // A remembered folder that has gone gives way to the Pictures or home folder.
    QDir(dir.filePath("charts")).removeRecursively();
    form.reset();
    form = MakeMainWindow();
    form->findChild<QAction*>("Import1")->trigger();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    EXPECT_EQ(prompts.startFolders.back(),
              QDir::cleanPath(QDir(pictures).exists() ? pictures : QDir::homePath()) + "/");
}

TEST_F(ForgivingImport, ANewPictureStartsLinearWithTwoPointsUnlessTheSettingsAreKept) {
    const QString first = Save(MakeTestPicture(60, 40), "first.png", "PNG");
    const QString next = Save(MakeTestPicture(70, 50), "next.png", "PNG");
    const auto logLogPerspective = [&] {
        Calibration c = form->document().calibration;
        c.xScale = c.yScale = AxisScale::Log10;
        c.perspective = true;
        c.xMinValue = 1, c.xMaxValue = 1000;
        form->document().ApplyCalibration(c, QStringLiteral("Log axes"));
    };
    form->ImportPicture(first, 3);
    logLogPerspective();
    form->ImportPicture(next, 3);
    ASSERT_EQ(form->document().sourceImage->size(), QSize(70, 50));
    const Calibration& c = form->document().calibration;
    EXPECT_EQ(c.xScale, AxisScale::Linear);
    EXPECT_EQ(c.yScale, AxisScale::Linear);
    EXPECT_FALSE(c.perspective);
    EXPECT_EQ(c.xMaxValue, 1000) << "the typed values stay, as before";

    // Kept: the next picture has the Log boxes and the perspective of the last.
    form->btn5Click();
    ASSERT_TRUE(Form2);
    auto* keep = Form2->findChild<QCheckBox*>(QStringLiteral("chkKeepSettings"));
    ASSERT_TRUE(keep);
    EXPECT_FALSE(keep->isChecked());
    keep->setChecked(true);
    CloseDialogs();
    logLogPerspective();
    form->ImportPicture(first, 3);
    EXPECT_EQ(form->document().calibration.xScale, AxisScale::Log10);
    EXPECT_EQ(form->document().calibration.yScale, AxisScale::Log10);
    EXPECT_TRUE(form->document().calibration.perspective);
    form->btn5Click();
    EXPECT_TRUE(Form2->findChild<QCheckBox*>(QStringLiteral("chkKeepSettings"))->isChecked()) << "remembered";
}

TEST_F(ForgivingImport, TheTwoPointCurrentLabelsHideUnderPerspective) {
    form->btn5Click();
    ASSERT_TRUE(Form2);
    Form2->btnMoreClick();
    QLabel* current[] = {Form2->ui->lbl5, Form2->ui->lbl6, Form2->ui->lbl7, Form2->ui->lbl8};
    Form2->ui->rdoPerspective->setChecked(true);
    for (QLabel* l : current) EXPECT_TRUE(l->isHidden()) << l->objectName().toStdString();
    Form2->ui->rdoTwoPoints->setChecked(true);
    for (QLabel* l : current) EXPECT_FALSE(l->isHidden()) << l->objectName().toStdString();
    // The check box lies inside the section, below its last row, and the dialog grew to show it.
    auto* keep = Form2->findChild<QCheckBox*>(QStringLiteral("chkKeepSettings"));
    EXPECT_GE(keep->geometry().top(), Form2->ui->btnP4->geometry().bottom());
    EXPECT_LE(keep->geometry().bottom(), Form2->ui->pnlMore->height());
    EXPECT_EQ(Form2->height(), 221 + Form2->ui->pnlMore->height());
}

}  // namespace
