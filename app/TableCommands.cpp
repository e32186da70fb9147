// File > Export Table… and Edit > Copy Points: the captured points as tables for spreadsheets and data
// tools.
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/ExportTable.h"
#include "dialogs/PointGrid.h"
#include "output/CsvExport.h"
#include "output/TableExport.h"
#include "platform/ExceptionDisplay.h"
#include "platform/Prompts.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <set>

namespace {

// Rows of "x<delimiter>y", each ended by CR LF.
QString PointRowsText(const std::vector<const DataPoint*>& points, QChar delimiter, QChar decimalSeparator) {
    QString text;
    for (const DataPoint* p : points) {
        text += TableNumber(p->x, 15, decimalSeparator) + delimiter + TableNumber(p->y, 15, decimalSeparator);
        text += QLatin1String("\r\n");
    }
    return text;
}

}  // namespace

void TForm1::WireTableCommands() {
    auto* exportTable = new QAction(QStringLiteral("Export Table…"), this);
    exportTable->setObjectName(QStringLiteral("ExportTable1"));
    // After the export entries, before Exit.
    ui->File1->insertAction(ui->Exit2, exportTable);
    connect(exportTable, &QAction::triggered, this, [this] { Guarded([this] { ExportTable1Click(); }); });

    auto* copyPoints = new QAction(QStringLiteral("Copy Points"), this);
    copyPoints->setObjectName(QStringLiteral("CopyPoints1"));
    // Shown in the menu; the key itself is taken by CopyPointsKey, only where points have the focus.
    copyPoints->setShortcut(QKeySequence::Copy);
    copyPoints->setShortcutContext(Qt::WidgetShortcut);
    ui->mnuEdit->addAction(copyPoints);
    connect(copyPoints, &QAction::triggered, this, [this] { Guarded([this] { CopyPoints1Click(); }); });
}

bool TForm1::CopyKeyDown(QObject* watched, QKeyEvent* event) {
    // Ctrl+C (the platform's copy key) copies points while the data dialog's grid or the picture has the
    // focus; everywhere else (a text box) it keeps its usual meaning.
    if (!event->matches(QKeySequence::Copy)) return false;
    QWidget* focus = QApplication::focusWidget();
    // Once per key press, at its first receiver.
    if (watched !=
        (focus ? static_cast<QObject*>(focus) : static_cast<QObject*>(QApplication::activeWindow())))
        return false;
    QWidget* w = focus ? focus : qobject_cast<QWidget*>(watched);
    if (!w) return false;
    // The grid, or the picture: the scene, the layer over it, their panel, or the main window itself (a
    // click on the picture focuses the window).
    if (!qobject_cast<TPointGrid*>(w) && w != this && w != img1 && w != pb1 && !w->isAncestorOf(img1))
        return false;
    Guarded([this] { CopyPoints1Click(); });
    return true;
}

void TForm1::ExportTable1Click() {
    if (!PictureLoaded()) return;
    TExportTableDialog dialog(this, doc->lines, doc->calibration, doc->sourceImage->width(),
                              doc->sourceImage->height());
    if (dialog.exec() != QDialog::Accepted) return;
    const TableOptions options = dialog.Options();
    TExportTableDialog::RememberOptions(options);
    const bool tabs = options.delimiter == u'\t';
    QString fileName;
    if (!CurrentPrompts().SaveFile(
            this, QStringLiteral("Export Table"), dialogFolder,
            tabs ? QStringLiteral("tsv (*.tsv)") : QStringLiteral("csv (*.csv)"),
            DefaultExportName(QString::fromLocal8Bit(doc->imageFileName),
                              tabs ? QStringLiteral("_Plotsnare.tsv") : QStringLiteral("_Plotsnare.csv")),
            fileName))
        return;
    WriteTableFile(fileName, doc->lines, doc->calibration, doc->sourceImage->width(),
                   doc->sourceImage->height(), options);
}

std::vector<const DataPoint*> TForm1::PointsToCopy() const {
    std::vector<const DataPoint*> points;
    if (!doc->currentLine) return points;
    // The grid shows the current line: its body row r is point r.
    if (Form3) {
        if (const QItemSelectionModel* selection = Form3->Grid()->selectionModel()) {
            std::set<int> rows;
            for (const QModelIndex& index : selection->selectedIndexes()) rows.insert(index.row());
            for (int r : rows) {
                if (const DataPoint* p = doc->currentLine->GetPoint(r)) points.push_back(p);
            }
        }
    }
    if (points.empty()) {
        for (int i = 0; i < doc->currentLine->PointCount(); ++i)
            points.push_back(doc->currentLine->GetPoint(i));
    }
    return points;
}

void TForm1::CopyPoints1Click() {
    const std::vector<const DataPoint*> points = PointsToCopy();
    if (points.empty()) return;
    const QChar separator = DecimalSeparator();
    auto* mime = new QMimeData;
    mime->setText(PointRowsText(points, u'\t', separator));
    // Under a decimal comma the comma cannot also part the values.
    mime->setData(QStringLiteral("text/csv"),
                  PointRowsText(points, separator == u',' ? QChar(u';') : QChar(u','), separator).toUtf8());
    QApplication::clipboard()->setMimeData(mime);
}
