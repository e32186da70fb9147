// File > Export Table… and Edit > Copy Points on a real X server: the dialog's live preview, its refusal
// of a delimiter equal to the decimal separator, the file it writes, the choices it remembers, and the
// clipboard's contents after Ctrl+C on the picture, on the grid's selection and in a text box.
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/ExportTable.h"
#include "dialogs/PointGrid.h"
#include "output/TableExport.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr int kWaitMs = 10000;

// Runs trigger, which opens the Export Table dialog modally and returns once it is closed; answer runs
// on the dialog as soon as it is the active modal window. False when it never appeared.
bool AnswerExportDialog(const std::function<void()>& trigger,
                        const std::function<void(TExportTableDialog*)>& answer) {
    bool answered = false;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<TExportTableDialog*>(modal); dialog && !answered) {
            answered = true;
            answer(dialog);
        } else if (modal && waited.elapsed() > kWaitMs) {
            modal->close();
        }
    });
    poll.start();
    trigger();
    return answered;
}

QString RegionalNumber(double v) {
    return TableNumber(v, 15, TForm1::DecimalSeparator());
}

class TableCommands : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        form = MakeMainWindow();
        const QString picture = dir.filePath("chart.png");
        ASSERT_TRUE(MakeTestPicture(200, 100).save(picture));
        form->ImportPicture(picture, 3);
        PickUprightAxes(form->document().calibration);
        form->document().calibration.xMaxValue = 10, form->document().calibration.yMaxValue = 100;
        AddLine("A", {{0.2, 0.8}, {0.3, 0.5}, {0.5, 0.4}});
        AddLine("B;b", {{0.25, 0.7}});
        form->document().currentLine = form->document().lines.front().get();
    }
    void TearDown() override {
        CloseDialogs();
        form.reset();
        FlushDeletes();
    }

    void AddLine(const QString& name, std::initializer_list<RelPoint> points) {
        form->document().lines.push_back(std::make_unique<DataPointList>(0, psSolid, name, 1));
        for (const RelPoint& rel : points) {
            auto* p = new DataPoint;
            p->relX = rel.relX, p->relY = rel.relY;
            ImageToData(form->document().calibration, p->relX, p->relY, p->x, p->y);
            form->document().lines.back()->AddPoint(p);
        }
    }

    QStringList Expected(const TableOptions& options) const {
        return TableRows(form->document().lines, form->document().calibration, 200, 100, options);
    }

    QAction* Action(const char* name) const { return form->findChild<QAction*>(QLatin1String(name)); }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

TEST_F(TableCommands, ExportTableShowsAPreviewRefusesAClashAndWritesTheChosenTable) {
    // The entry comes after the export entries and before Exit.
    const QList<QAction*> file = form->findChild<QMenu*>("File1")->actions();
    ASSERT_NE(Action("ExportTable1"), nullptr);
    EXPECT_EQ(Action("ExportTable1")->text(), QString::fromUtf8("Export Table…"));
    EXPECT_GT(file.indexOf(Action("ExportTable1")), file.indexOf(Action("Exit1")));
    EXPECT_LT(file.indexOf(Action("ExportTable1")), file.indexOf(Action("Exit2")));

    const QString path = dir.filePath("out.tsv");
    prompts.files.push_back({path});
    TableOptions chosen;
    const bool shown = AnswerExportDialog(
        [&] { Action("ExportTable1")->trigger(); },
        [&](TExportTableDialog* d) {
            const TableOptions defaults = d->Options();
            EXPECT_EQ(defaults.decimalSeparator, TForm1::DecimalSeparator());
            EXPECT_EQ(defaults.delimiter, TForm1::DecimalSeparator() == u',' ? QChar(u';') : QChar(u','));
            EXPECT_EQ(d->PreviewText(), Expected(defaults).join(u'\n'));

            auto* delimiter = d->findChild<QComboBox*>("cbbDelimiter");
            auto* separator = d->findChild<QComboBox*>("cbbDecimalSeparator");
            auto* exportButton = d->findChild<QPushButton*>("btnExport");
            // A comma on both sides cannot be read back: refused until one of them changes.
            delimiter->setCurrentIndex(delimiter->findData(int(u',')));
            separator->setCurrentIndex(separator->findData(int(u',')));
            EXPECT_FALSE(exportButton->isEnabled());
            EXPECT_EQ(d->findChild<QLabel*>("lblProblem")->text(),
                      "The delimiter and the decimal separator must differ.");

            delimiter->setCurrentIndex(delimiter->findData(int(u'\t')));
            d->findChild<QComboBox*>("cbbLayout")->setCurrentIndex(2);
            d->findChild<QCheckBox*>("chkUncertainty")->setChecked(true);
            EXPECT_TRUE(exportButton->isEnabled());
            chosen = d->Options();
            EXPECT_EQ(chosen.layout, TableLayout::Long);
            EXPECT_EQ(d->PreviewText(), Expected(chosen).join(u'\n'));
            // For a person to look at: the dialog as the user sees it, preview and all.
            if (const QString shots = qEnvironmentVariable("PLOTSNARE_SCREENSHOT_DIR"); !shots.isEmpty()) {
                QDir().mkpath(shots);
                d->grab().save(shots + "/export-table-dialog.png");
            }
            QTest::mouseClick(exportButton, Qt::LeftButton);
        });
    ASSERT_TRUE(shown);
    EXPECT_EQ(prompts.proposedNames.value(0), "chart_Plotsnare.tsv");
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), Expected(chosen).join("\r\n") + "\r\n");

    // The next time the dialog starts from those choices; Cancel asks for no file.
    ASSERT_TRUE(AnswerExportDialog([&] { Action("ExportTable1")->trigger(); },
                                   [&](TExportTableDialog* d) {
                                       EXPECT_EQ(d->Options().delimiter, u'\t');
                                       EXPECT_EQ(d->Options().layout, TableLayout::Long);
                                       EXPECT_TRUE(d->Options().uncertainty);
                                       QTest::mouseClick(d->findChild<QPushButton*>("btnCancel"),
                                                         Qt::LeftButton);
                                   }));
    EXPECT_EQ(prompts.proposedNames.size(), 1);
}

TEST(ExportTableDialog, PreviewShowsTheFirstRowsOfALongTable) {
    LineList lines;
    lines.push_back(std::make_unique<DataPointList>(0, psSolid, "long", 1));
    for (int i = 0; i < 1000; ++i) {
        auto* p = new DataPoint;
        p->x = i, p->y = i * 0.5;
        lines.back()->AddPoint(p);
    }
    const Calibration calibration;
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    TExportTableDialog dialog(nullptr, lines, calibration, 100, 100);
    TableOptions o;
    o.layout = TableLayout::SharedX;
    dialog.SetOptions(o);
    const QStringList all = TableRows(lines, calibration, 100, 100, dialog.Options());
    EXPECT_EQ(dialog.PreviewText(), all.mid(0, TExportTableDialog::kPreviewRows).join(u'\n'));
    // The X step box counts only for the shared X layout, and takes regional numbers.
    auto* step = dialog.findChild<QLineEdit*>("edtXStep");
    EXPECT_TRUE(step->isEnabled());
    step->setText(QStringLiteral("-1"));
    EXPECT_FALSE(dialog.Problem().isEmpty());
    step->setText(QStringLiteral("250"));
    EXPECT_EQ(dialog.PreviewText(),
              QStringList({"X,long", "0,0", "250,125", "500,250", "750,375"}).join(u'\n'));
}

// On an axis of dates Copy Points copies the dates as the grid shows them.
TEST_F(TableCommands, CopyPointsCopiesDatesOnAnAxisOfDates) {
    Calibration c = form->document().calibration;
    c.xValues = {AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Day};
    c.xMinValue = 1230768000, c.xMaxValue = 1230768000 + 10 * 86400.0;  // 2009-01-01 .. 2009-01-11
    form->document().ApplyCalibration(c, QStringLiteral("Scale"));
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    Action("CopyPoints1")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard->text().isEmpty(); }, kWaitMs));
    const QStringList rows = clipboard->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const DataPoint* p = form->document().currentLine->GetPoint(i);
        EXPECT_EQ(rows[i], AxisValueText(p->x, c.xValues, QLocale::system()) + u'\t' + RegionalNumber(p->y));
        EXPECT_TRUE(rows[i].startsWith(QStringLiteral("2009-01-"))) << rows[i].toStdString();
    }
}

// The seconds box is offered only when an axis holds dates, and the preview follows it.
TEST(ExportTableDialog, SecondsBesideDatesOnlyOnAnAxisOfDates) {
    LineList lines;
    lines.push_back(std::make_unique<DataPointList>(0, psSolid, "d", 1));
    auto* p = new DataPoint;
    p->x = 1372550400, p->y = 2;
    lines.back()->AddPoint(p);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const Calibration numbers;
    TExportTableDialog plain(nullptr, lines, numbers, 100, 100);
    EXPECT_TRUE(plain.findChild<QCheckBox*>("chkSeconds")->isHidden());

    Calibration dates;
    dates.xValues = {AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Second};
    TExportTableDialog dialog(nullptr, lines, dates, 100, 100);
    auto* seconds = dialog.findChild<QCheckBox*>("chkSeconds");
    ASSERT_FALSE(seconds->isHidden());
    TableOptions o;
    o.layout = TableLayout::Long;
    dialog.SetOptions(o);
    EXPECT_EQ(dialog.PreviewText(), "line,x,y\nd,2013-06-30T00:00:00,2");
    seconds->setChecked(true);
    EXPECT_EQ(dialog.PreviewText(), "line,x,x seconds,y\nd,2013-06-30T00:00:00,1372550400,2");
    EXPECT_TRUE(dialog.Options().seconds);
}

TEST_F(TableCommands, CtrlCCopiesTheCurrentLineOrTheGridSelectionAsTabsAndCsv) {
    const auto rowsOf = [this](std::initializer_list<int> indexes, QChar delimiter) {
        QString text;
        for (int i : indexes) {
            const DataPoint* p = form->document().currentLine->GetPoint(i);
            text += RegionalNumber(p->x) + delimiter + RegionalNumber(p->y) + "\r\n";
        }
        return text;
    };
    const QChar csvDelimiter = TForm1::DecimalSeparator() == u',' ? u';' : u',';
    QClipboard* clipboard = QApplication::clipboard();

    // On the picture (a click on it focuses the main window): the whole current line.
    form->FocusMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    clipboard->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard->text().isEmpty(); }, kWaitMs));
    EXPECT_EQ(clipboard->text(), rowsOf({0, 1, 2}, u'\t'));
    EXPECT_EQ(QString::fromUtf8(clipboard->mimeData()->data("text/csv")), rowsOf({0, 1, 2}, csvDelimiter));

    // In the data dialog's grid: the selected points only.
    form->btn6Click();
    ASSERT_TRUE(Form3);
    TPointGrid* grid = Form3->Grid();
    grid->selectionModel()->select(grid->model()->index(0, 1), QItemSelectionModel::Select);
    grid->selectionModel()->select(grid->model()->index(2, 2), QItemSelectionModel::Select);
    Form3->activateWindow();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, kWaitMs));
    clipboard->clear();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard->text().isEmpty(); }, kWaitMs));
    EXPECT_EQ(clipboard->text(), rowsOf({0, 2}, u'\t'));

    // In a text box Ctrl+C copies its text, not points.
    auto* edit = Form3->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("name"));
    edit->selectAll();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, kWaitMs));
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->text() == "name"; }, kWaitMs));

    // The menu entry copies the same as the key.
    const QList<QAction*> edits = form->findChild<QMenu*>("mnuEdit")->actions();
    ASSERT_TRUE(edits.contains(Action("CopyPoints1")));
    grid->clearSelection();
    Action("CopyPoints1")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->text() != "name"; }, kWaitMs));
    EXPECT_EQ(clipboard->text(), rowsOf({0, 1, 2}, u'\t'));
}

}  // namespace
