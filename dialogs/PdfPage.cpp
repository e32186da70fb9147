#include "dialogs/PdfPage.h"

#include "document/PdfRender.h"
#include "vector/PagePlacement.h"
#include "vector/PdfVectorReader.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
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
    // Vector data: the series the page draws and the calibration its own ticks and labels give.
    vectorBox_ = new QGroupBox(QStringLiteral("Vector data"), this);
    vectorBox_->setObjectName(QStringLiteral("pdfVectorData"));
    vectorSeries_ = new QTreeWidget(vectorBox_);
    vectorSeries_->setObjectName(QStringLiteral("pdfVectorSeries"));
    vectorSeries_->setAccessibleName(QStringLiteral("Series"));
    vectorSeries_->setHeaderLabels(
        {QStringLiteral("Capture"), QStringLiteral("Kind"), QStringLiteral("Points")});
    vectorSeries_->setRootIsDecorated(false);
    vectorSeries_->setMinimumSize(300, 120);
    vectorSeries_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    vectorCalibration_ = new QLabel(vectorBox_);
    vectorCalibration_->setObjectName(QStringLiteral("pdfVectorCalibration"));
    vectorCalibration_->setWordWrap(true);
    applyCalibration_ = new QCheckBox(QStringLiteral("Apply the proposed calibration"), vectorBox_);
    applyCalibration_->setObjectName(QStringLiteral("pdfApplyCalibration"));
    auto* vectorLayout = new QVBoxLayout(vectorBox_);
    vectorLayout->addWidget(vectorSeries_);
    vectorLayout->addWidget(vectorCalibration_);
    vectorLayout->addWidget(applyCalibration_);
    connect(vectorSeries_, &QTreeWidget::currentItemChanged, this, [this] { ShowVectorHighlight(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(thumbnail_, 0, Qt::AlignHCenter);
    layout->addLayout(form);
    layout->addWidget(vectorBox_);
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
    PdfPageChoice choice;
    choice.page = page;
    choice.dpi = dpi_->value();
    choice.points = pages_.points.value(page);
    if (vector_ && vector_->error.isEmpty()) {
        choice.vector = vector_;
        for (int i = 0; i < vectorSeries_->topLevelItemCount(); ++i)
            if (vectorSeries_->topLevelItem(i)->checkState(0) == Qt::Checked) choice.capture.push_back(i);
        choice.applyCalibration = applyCalibration_->isEnabled() && applyCalibration_->isChecked();
    }
    return choice;
}

namespace {

QString AxisText(const QString& axis, const pdfvector::AxisFit& fit) {
    if (!fit.found) return QStringLiteral("%1 axis: no calibration (%2).").arg(axis, fit.reason);
    return QStringLiteral("%1 axis: %2, %3 ticks from %4 to %5, residual %6 pt.")
        .arg(axis, fit.log ? QStringLiteral("log") : QStringLiteral("linear"))
        .arg(fit.used.size())
        .arg(fit.used.front().value, 0, 'g', 10)
        .arg(fit.used.back().value, 0, 'g', 10)
        .arg(fit.residual, 0, 'g', 2);
}

QIcon Swatch(pdfvector::Rgb colour) {
    QPixmap pixmap(14, 14);
    pixmap.fill(QColor::fromRgb(QRgb(0xFF000000u | colour)));
    return QIcon(pixmap);
}

}  // namespace

void TPdfPageDialog::ReadVectorData() {
    vectorSeries_->clear();
    applyCalibration_->setChecked(false);
    auto found = std::make_shared<PdfVectorData>();
    try {
        found->page = pdfvector::ReadVectorPage(path_, page_->value());
        found->data = pdfvector::FindSeries(found->page);
        found->calibration = pdfvector::ProposeCalibration(found->page, found->data);
    } catch (const pdfvector::ReadError& e) {
        found->error = QString::fromUtf8(e.what());
    }
    vector_ = found;
    if (!found->error.isEmpty() || found->data.series.empty()) {
        vectorSeries_->setEnabled(false);
        applyCalibration_->setEnabled(false);
        vectorCalibration_->setText(found->error.isEmpty() ? QStringLiteral("This page has no vector series.")
                                                           : found->error);
        return;
    }
    vectorSeries_->setEnabled(true);
    for (const pdfvector::Series& series : found->data.series) {
        auto* item = new QTreeWidgetItem(vectorSeries_,
                                         {series.name, QString::fromLatin1(pdfvector::KindName(series.kind)),
                                          QString::number(series.PointCount())});
        item->setIcon(0, Swatch(series.colour));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
    const bool calibrated = found->calibration.Found();
    applyCalibration_->setEnabled(calibrated);
    applyCalibration_->setChecked(calibrated);
    vectorCalibration_->setText(AxisText(QStringLiteral("X"), found->calibration.x) + QLatin1Char('\n') +
                                AxisText(QStringLiteral("Y"), found->calibration.y));
}

// The chosen series drawn over the preview, so the user sees which curve it is.
void TPdfPageDialog::ShowVectorHighlight() {
    if (previewPicture_.isNull()) return;
    QTreeWidgetItem* item = vectorSeries_->currentItem();
    const int index = item ? vectorSeries_->indexOfTopLevelItem(item) : -1;
    if (!vector_ || index < 0 || index >= int(vector_->data.series.size())) {
        thumbnail_->setPixmap(QPixmap::fromImage(previewPicture_));
        return;
    }
    QImage shown = previewPicture_.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 0, 255), 2));
    // The preview shows the page at its own scale: 72 dpi times its width over the page's.
    const pdfvector::VectorPage& page = vector_->page;
    const double shownWidthPoints = page.rotate % 180 == 0 ? page.cropBox.width() : page.cropBox.height();
    const double dpi = 72.0 * shown.width() / std::max(1.0, shownWidthPoints);
    const pdfvector::Series& series = vector_->data.series[std::size_t(index)];
    for (const auto& part : series.parts) {
        QPolygonF polygon;
        for (pdfvector::Point p : part) {
            const QPointF rel = pdfvector::PageToPicture(page, p, dpi, shown.size());
            polygon << QPointF(rel.x() * shown.width(), rel.y() * shown.height());
        }
        if (series.kind == pdfvector::SeriesKind::Markers || polygon.size() == 1) {
            for (const QPointF& q : polygon) painter.drawEllipse(q, 2.5, 2.5);
        } else {
            painter.drawPolyline(polygon);
        }
    }
    painter.end();
    thumbnail_->setPixmap(QPixmap::fromImage(shown));
}

void TPdfPageDialog::ShowPage() {
    const int page = page_->value() - 1;
    thumbnail_->setPixmap(QPixmap());
    thumbnail_->setText(QStringLiteral("Drawing the preview…"));
    previewPicture_ = QImage();
    ReadVectorData();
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
    previewPicture_ = preview_.TakePicture();
    thumbnail_->setPixmap(QPixmap::fromImage(previewPicture_));
    ShowVectorHighlight();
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
