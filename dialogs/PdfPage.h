// The page and resolution of a PDF page to import: a page chooser with a thumbnail. The document is
// read and drawn by the PDF helper process (document/PdfPageProcess.h): the window never waits on it,
// and what takes long can be cancelled.
#pragma once

#include "document/PdfPageProcess.h"

#include <QDialog>
#include <QImage>
#include <QSizeF>
#include <QString>

class QLabel;
class QSpinBox;

struct PdfPageChoice {
    int page = 0;   // 0-based
    int dpi = 300;  // dots per inch
    QSizeF points;  // the page's size in points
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

    QString path_;
    PdfPages pages_;
    QSpinBox* page_;
    QSpinBox* dpi_;
    QLabel* thumbnail_;
    QLabel* size_;
    PdfPageJob preview_;
};

// Waits for job, keeping the window drawn; after a moment a progress window with label and a Cancel
// button shows. False when the user cancelled (the job is then ended).
bool WaitWithProgress(QWidget* parent, PdfPageJob& job, const QString& label);

// Reads the pages (with progress and Cancel) and asks for the page and resolution; false when the user
// cancels. Throws std::runtime_error when path is no readable PDF document.
bool ChoosePdfPage(QWidget* parent, const QString& path, PdfPageChoice& choice);

// Renders the chosen page (with progress and Cancel) into picture; false when the user cancels.
// Throws std::runtime_error with the path and the reason when it cannot be rendered.
bool RenderChosenPdfPage(QWidget* parent, const QString& path, const PdfPageChoice& choice, QImage& picture);
