// The page and resolution of a PDF page to import: a page chooser with a thumbnail.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QSpinBox;

struct PdfPageChoice {
    int page = 0;   // 0-based
    int dpi = 300;  // dots per inch
};

class TPdfPageDialog : public QDialog {
public:
    // Throws std::runtime_error when path is no readable PDF document.
    TPdfPageDialog(QWidget* parent, const QString& path);
    PdfPageChoice Choice() const;

private:
    void ShowPage();
    void ShowSize();

    QString path_;
    QSpinBox* page_;
    QSpinBox* dpi_;
    QLabel* thumbnail_;
    QLabel* size_;
};

// Asks for the page and resolution; false when the user cancels.
bool ChoosePdfPage(QWidget* parent, const QString& path, PdfPageChoice& choice);
