#include "dialogs/PdfPage.h"

#include "document/PdfRender.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace {
const QSize kThumbnailBox(200, 200);
// Work that ends sooner shows no progress window.
constexpr int kProgressDelayMs = 250;
}  // namespace

TPdfPageDialog::TPdfPageDialog(QWidget* parent, const QString& path, const PdfPages& pages)
    : QDialog(parent), path_(path), pages_(pages) {
    const int count = static_cast<int>(pages.points.size());
    setObjectName(QStringLiteral("PdfPageDialog"));
    setWindowTitle(QStringLiteral("Import PDF Page - %1").arg(QFileInfo(path).fileName()));

    page_ = new QSpinBox(this);
    page_->setObjectName(QStringLiteral("pdfPage"));
    page_->setRange(1, count);
    page_->setSuffix(QStringLiteral(" of %1").arg(count));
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
    thumbnail_->setWordWrap(true);
    thumbnail_->setAccessibleName(QStringLiteral("Page preview"));
    size_ = new QLabel(this);
    size_->setObjectName(QStringLiteral("pdfPictureSize"));
    size_->setAccessibleName(QStringLiteral("Picture size"));
    size_->setWordWrap(true);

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

    preview_.finished = [this] { ShowPreview(); };
    // Closing the dialog ends a preview still being drawn.
    connect(this, &QDialog::finished, this, [this] { preview_.Cancel(); });
    connect(page_, &QSpinBox::valueChanged, this, [this] { ShowPage(); });
    connect(dpi_, &QSpinBox::valueChanged, this, [this] { ShowSize(); });
    ShowPage();
}

PdfPageChoice TPdfPageDialog::Choice() const {
    const int page = page_->value() - 1;
    return {page, dpi_->value(), pages_.points.value(page)};
}

void TPdfPageDialog::ShowPage() {
    const int page = page_->value() - 1;
    thumbnail_->setPixmap(QPixmap());
    thumbnail_->setText(QStringLiteral("Drawing the preview…"));
    preview_.StartRender(path_, page, PdfThumbnailSize(pages_.points.value(page), kThumbnailBox),
                         PdfLimits::ForPreview(), QStringLiteral("the preview of page %1").arg(page + 1));
    ShowSize();
}

void TPdfPageDialog::ShowPreview() {
    if (preview_.Cancelled()) return;
    if (!preview_.Succeeded()) {
        // The reason without the file's name, which the title shows.
        const QString error = preview_.Error();
        const int colon = error.indexOf(QStringLiteral("\": "));
        const QString reason = colon >= 0 ? error.mid(colon + 3) : error;
        thumbnail_->setText(QStringLiteral("No preview: %1").arg(reason));
        return;
    }
    thumbnail_->setPixmap(QPixmap::fromImage(preview_.TakePicture()));
}

void TPdfPageDialog::ShowSize() {
    const PdfPixels size = PdfPixelCount(pages_.points.value(page_->value() - 1), dpi_->value());
    size_->setText(QStringLiteral("%1 x %2 pixels%3")
                       .arg(size.width)
                       .arg(size.height)
                       .arg(size.Fit() ? QString() : QStringLiteral(", more than Plotsnare opens")));
}

bool WaitWithProgress(QWidget* parent, PdfPageJob& job, const QString& label) {
    if (!job.Running()) return true;
    QEventLoop loop;
    job.finished = [&loop] { loop.quit(); };
    // Until the progress window shows, clicks and keys wait: nothing else starts meanwhile.
    QTimer::singleShot(kProgressDelayMs, &loop, [&loop] { loop.quit(); });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    bool cancelled = false;
    if (job.Running()) {
        QProgressDialog progress(label, QStringLiteral("Cancel"), 0, 0, parent);
        progress.setObjectName(QStringLiteral("PdfProgressDialog"));
        progress.setWindowTitle(QStringLiteral("Import PDF Page"));
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
            cancelled = true;
            job.Cancel();
        });
        progress.show();
        if (job.Running()) loop.exec();
    }
    job.finished = nullptr;
    return !cancelled && !job.Cancelled();
}

bool ChoosePdfPage(QWidget* parent, const QString& path, PdfPageChoice& choice) {
    PdfPageJob reading;
    reading.StartPages(path);
    if (!WaitWithProgress(parent, reading,
                          QStringLiteral("Reading the pages of %1…").arg(QFileInfo(path).fileName())))
        return false;
    if (!reading.Error().isEmpty()) throw std::runtime_error(reading.Error().toStdString());
    if (reading.Pages().points.isEmpty())
        throw std::runtime_error(
            QStringLiteral("Cannot read the PDF document \"%1\": it has no pages.").arg(path).toStdString());
    TPdfPageDialog dialog(parent, path, reading.Pages());
    if (dialog.exec() != QDialog::Accepted) return false;
    choice = dialog.Choice();
    return true;
}

bool RenderChosenPdfPage(QWidget* parent, const QString& path, const PdfPageChoice& choice, QImage& picture) {
    const QSize size = PdfPixelSize(path, choice.page, choice.points, choice.dpi);
    PdfPageJob drawing;
    drawing.StartRender(path, choice.page, size, PdfLimits::ForPage(),
                        QStringLiteral("page %1").arg(choice.page + 1));
    if (!WaitWithProgress(
            parent, drawing,
            QStringLiteral("Drawing page %1 of %2…").arg(choice.page + 1).arg(QFileInfo(path).fileName())))
        return false;
    if (!drawing.Error().isEmpty()) throw std::runtime_error(drawing.Error().toStdString());
    picture = drawing.TakePicture();
    return true;
}
