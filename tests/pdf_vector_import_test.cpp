// File > Import PDF Page… on a vector chart: the "Vector data" panel lists the page's series and the
// calibration its ticks propose; applying it and capturing a series give the chart's own numbers, each
// as one step that Undo takes back.
#include "dialogs/PdfPage.h"
#include "output/CsvExport.h"
#include "test_support.h"

#include "pdf_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QTemporaryDir& Home() {
    static QTemporaryDir home;
    return home;
}
const bool kPrivateHome = [] {
    qputenv("XDG_DATA_HOME", QFile::encodeName(Home().filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home().filePath(QStringLiteral("config"))));
    return true;
}();

// Waits for the page dialog's preview, records the vector panel, ticks the series to capture (by
// name), leaves "Apply the proposed calibration" as proposed and presses OK.
class VectorPanelAnswer {
public:
    VectorPanelAnswer(int dpi, QStringList capture) : dpi_(dpi), capture_(std::move(capture)) {
        QTimer::singleShot(0, [this] { Poll(3000); });
    }
    bool shown = false, applyOffered = false;
    QStringList rows;
    QString calibrationText;
    QImage plain, highlighted;

private:
    void Poll(int triesLeft) {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->objectName() == QStringLiteral("PdfPageDialog")) {
            auto* thumbnail = dialog->findChild<QLabel*>(QStringLiteral("pdfThumbnail"));
            if (!thumbnail->pixmap().isNull()) {
                shown = true;
                auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("pdfVectorSeries"));
                plain = thumbnail->pixmap().toImage();
                for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                    QTreeWidgetItem* item = tree->topLevelItem(i);
                    rows << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') +
                                item->text(2);
                    if (capture_.contains(item->text(0))) {
                        item->setCheckState(0, Qt::Checked);
                        tree->setCurrentItem(item);
                        highlighted = thumbnail->pixmap().toImage();
                    }
                }
                calibrationText = dialog->findChild<QLabel*>(QStringLiteral("pdfVectorCalibration"))->text();
                auto* apply = dialog->findChild<QCheckBox*>(QStringLiteral("pdfApplyCalibration"));
                applyOffered = apply->isEnabled() && apply->isChecked();
                dialog->findChild<QSpinBox*>(QStringLiteral("pdfResolution"))->setValue(dpi_);
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                return;
            }
        }
        if (triesLeft > 0)
            QTimer::singleShot(10, [this, triesLeft] { Poll(triesLeft - 1); });
        else
            ADD_FAILURE() << "the page dialog did not show its preview";
    }
    int dpi_;
    QStringList capture_;
};

std::vector<std::pair<double, double>> TruthOf(const QString& name, int series) {
    QFile f(QStringLiteral(PLOTSNARE_TEST_FIXTURES "/vector/") + name + QStringLiteral(".json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject s =
        QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("series")].toArray()[series].toObject();
    std::vector<std::pair<double, double>> points;
    const QJsonArray xs = s[QStringLiteral("x")].toArray(), ys = s[QStringLiteral("y")].toArray();
    for (int i = 0; i < xs.size(); ++i) points.push_back({xs[i].toDouble(), ys[i].toDouble()});
    return points;
}

}  // namespace

TEST(PdfVectorImport, TheProposedCalibrationAndACapturedSeriesGiveTheChartsOwnNumbers) {
    ASSERT_TRUE(kPrivateHome);
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form = MakeMainWindow();
    const QString path = QStringLiteral(PLOTSNARE_TEST_FIXTURES "/vector/mpl_default.pdf");
    prompts.files.push_back({path});
    VectorPanelAnswer answer(150, {QStringLiteral("Line 1"), QStringLiteral("Markers 1")});
    form->ImportPdfPageClick();
    ASSERT_TRUE(answer.shown);
    EXPECT_EQ(answer.rows, (QStringList{"Line 1|line|61", "Line 2|line|61", "Markers 1|markers|11",
                                        "Error bars 1|error bars|10"}));
    EXPECT_TRUE(answer.applyOffered);
    EXPECT_TRUE(answer.calibrationText.startsWith(QStringLiteral("X axis: linear, 6 ticks from 0 to 10")))
        << answer.calibrationText.toStdString();
    EXPECT_NE(answer.plain, answer.highlighted);  // the chosen series shows on the preview

    Document& doc = form->document();
    ASSERT_TRUE(doc.PictureLoaded());
    ASSERT_TRUE(doc.calibration.Complete());
    EXPECT_EQ(doc.calibration.xMinValue, 0);
    EXPECT_EQ(doc.calibration.xMaxValue, 10);
    ASSERT_EQ(doc.lines.size(), 2u);
    const struct { int line, truth; } captured[] = {{0, 0}, {1, 2}};
    // matplotlib writes coordinates to 1e-6 pt: half of that is 2.1e-8 of a unit on this chart's y axis
    // (23.9 pt a unit), once in the point and once more through the ticks of the calibration: 5e-8 in
    // all, 6e-9 of the axis range. A pixel at 150 dpi would be 2e-2.
    for (const auto& c : captured) {
        const DataPointList& line = *doc.lines[std::size_t(c.line)];
        const auto truth = TruthOf(QStringLiteral("mpl_default"), c.truth);
        ASSERT_EQ(line.PointCount(), int(truth.size()));
        for (int i = 0; i < line.PointCount(); ++i) {
            EXPECT_NEAR(line.At(i).x, truth[std::size_t(i)].first, 5e-8)
                << line.name.toStdString() << " " << i;
            EXPECT_NEAR(line.At(i).y, truth[std::size_t(i)].second, 5e-8)
                << line.name.toStdString() << " " << i;
        }
    }
    EXPECT_EQ(doc.lines[0]->name, QStringLiteral("Line 1"));
    EXPECT_EQ(doc.lines[0]->color, TColor(0xB4771F));  // #1f77b4
    // The export writes those values.
    const QStringList rows = LineCsvRows(*doc.lines[0], u'.');
    EXPECT_EQ(rows[0], QStringLiteral("Line 1,"));

    // One step each: the two captures, then the calibration, then the import.
    doc.undoStack->undo();
    EXPECT_EQ(doc.lines.size(), 1u);
    doc.undoStack->undo();
    EXPECT_EQ(doc.lines.size(), 0u);
    EXPECT_TRUE(doc.calibration.Complete());
    doc.undoStack->undo();
    EXPECT_FALSE(doc.calibration.Complete());
    CloseDialogs();
    doc.undoStack->clear();
    form.reset();
}
