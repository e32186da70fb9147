/*
 * Lets the user choose one page of a PDF and the resolution at which to import it. ChoosePdfPage
 * runs the dialog modally and hands the result back on OK. Inside, a new page number renders the
 * thumbnail again and recomputes the picture size, while a new resolution recomputes only the
 * size. The spin box counts pages from 1, but the render calls and the returned choice count from
 * 0.
 */
#include "dialogs/PdfPage.h"

#include "document/PdfRender.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
const QSize kThumbnailBox(200, 200);
}

TPdfPageDialog::TPdfPageDialog(QWidget* parent, const QString& path) : QDialog(parent), path_(path) {
    // Read first because the page range and suffix depend on it; an exception from here leaves
    // before any child widget has been made.
    const int pages = PdfPageCount(path);
    setObjectName(QStringLiteral("PdfPageDialog"));
    setWindowTitle(QStringLiteral("Import PDF Page - %1").arg(QFileInfo(path).fileName()));

    page_ = new QSpinBox(this);
    page_->setObjectName(QStringLiteral("pdfPage"));
    page_->setRange(1, pages);
    page_->setSuffix(QStringLiteral(" of %1").arg(pages));
    page_->setAccessibleName(QStringLiteral("Page"));
    dpi_ = new QSpinBox(this);
    dpi_->setObjectName(QStringLiteral("pdfResolution"));
    dpi_->setRange(36, 1200);
    dpi_->setValue(300);
    dpi_->setSuffix(QStringLiteral(" dpi"));
    dpi_->setAccessibleName(QStringLiteral("Resolution"));
    thumbnail_ = new QLabel(this);
    thumbnail_->setObjectName(QStringLiteral("pdfThumbnail"));
    thumbnail_->setFixedSize(kThumbnailBox);
    thumbnail_->setAlignment(Qt::AlignCenter);
    thumbnail_->setAccessibleName(QStringLiteral("Page preview"));
    size_ = new QLabel(this);
    size_->setObjectName(QStringLiteral("pdfPictureSize"));
    size_->setAccessibleName(QStringLiteral("Picture size"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Page:"), page_);
    form->addRow(QStringLiteral("Resolution:"), dpi_);
    form->addRow(QStringLiteral("Picture:"), size_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(thumbnail_, 0, Qt::AlignHCenter);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Connected only after the range and the 300 dpi default are set, so that set-up triggers no
    // rendering; the direct ShowPage call then fills the thumbnail and size once.
    connect(page_, &QSpinBox::valueChanged, this, [this] { ShowPage(); });
    connect(dpi_, &QSpinBox::valueChanged, this, [this] { ShowSize(); });
    ShowPage();
}

// Page 3 in the spin box becomes index 2.
PdfPageChoice TPdfPageDialog::Choice() const { return {page_->value() - 1, dpi_->value()}; }

void TPdfPageDialog::ShowPage() {
    thumbnail_->setPixmap(QPixmap::fromImage(RenderPdfThumbnail(path_, page_->value() - 1, kThumbnailBox)));
    // Pages of one document can differ in size, so a page change needs the size text refreshed
    // too.
    ShowSize();
}

void TPdfPageDialog::ShowSize() {
    const QSize size = PdfPageSize(path_, page_->value() - 1, dpi_->value());
    size_->setText(QStringLiteral("%1 x %2 pixels").arg(size.width()).arg(size.height()));
}

bool ChoosePdfPage(QWidget* parent, const QString& path, PdfPageChoice& choice) {
    TPdfPageDialog dialog(parent, path);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Reached only after OK, so a cancelled dialog leaves the caller's choice as it was.
    choice = dialog.Choice();
    return true;
}
