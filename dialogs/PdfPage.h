// The page and resolution of a PDF page to import: a page chooser with a thumbnail. The document is
// read and drawn by the PDF helper process (document/PdfPageProcess.h): the window never waits on it,
// and what takes long can be cancelled.
#pragma once

#include "document/PdfPageProcess.h"
#include "vector/AxisCalibration.h"
#include "vector/SeriesFinder.h"
#include "vector/VectorPage.h"

#include <QDialog>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class Document;
class QCheckBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class QTreeWidget;

// What the vector reader found on a page: its series and the calibration its ticks and labels propose.
struct PdfVectorData {
    pdfvector::VectorPage page;
    pdfvector::PageData data;
    pdfvector::PageCalibration calibration;
    QString error;  // why the page could not be read as vector data
};

struct PdfPageChoice {
    int page = 0;   // 0-based
    int dpi = 300;  // dots per inch
    QSizeF points;  // the page's size in points
    // The page's vector data, the series to capture (indices into its series) and whether its proposed
    // calibration is to be applied.
    std::shared_ptr<const PdfVectorData> vector;
    std::vector<int> capture;
    bool applyCalibration = false;
};

class TPdfPageDialog : public QDialog {
public:
    // pages: what ReadPdfPages found, at least one page.
    TPdfPageDialog(QWidget* parent, const QString& path, const PdfPages& pages);
    PdfPageChoice Choice() const;

private:
    void ShowPage();
    void ShowSize();
    void ShowPreview();
    void ReadVectorData();
    void ShowVectorHighlight();

    QString path_;
    PdfPages pages_;
    QSpinBox* page_;
    QSpinBox* dpi_;
    QLabel* thumbnail_;
    QLabel* size_;
    PdfPageJob preview_;
    QImage previewPicture_;
    QGroupBox* vectorBox_;
    QTreeWidget* vectorSeries_;
    QLabel* vectorCalibration_;
    QCheckBox* applyCalibration_;
    std::shared_ptr<PdfVectorData> vector_;
};

// Waits for job, keeping the window drawn; after a moment a progress window with label and a Cancel
// button shows. False when the user cancelled (the job is then ended).
bool WaitWithProgress(QWidget* parent, PdfPageJob& job, const QString& label);

// Reads the pages (with progress and Cancel) and asks for the page and resolution; false when the user
// cancels. Throws std::runtime_error when path is no readable PDF document.
bool ChoosePdfPage(QWidget* parent, const QString& path, PdfPageChoice& choice);

// After the page is in place as the picture (of pixels): the chosen page's proposed calibration applied
// as one step, then each chosen series captured as one step, into the current line, or into a new line
// named after the series when there is no current line. Points are placed from the page's numbers.
void ApplyPdfVectorChoice(Document& doc, const PdfPageChoice& choice, QSize pixels);

// Renders the chosen page (with progress and Cancel) into picture; false when the user cancels.
// Throws std::runtime_error with the path and the reason when it cannot be rendered.
bool RenderChosenPdfPage(QWidget* parent, const QString& path, const PdfPageChoice& choice, QImage& picture);
