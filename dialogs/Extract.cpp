#include "dialogs/Extract.h"

#include "dialogs/PictureArea.h"
#include "dialogs/PictureTool.h"
#include "document/Document.h"
#include "extract/Preview.h"
#include "platform/ExceptionDisplay.h"
#include "platform/Prompts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

QPointer<TExtractDialog> ExtractDialog;

namespace {

constexpr int kDebounceMs = 40;        // knobs that move in a burst start one search
constexpr int kProgressAfterMs = 200;  // a search shorter than this shows no progress bar

// Picture pixel under a position of the picture area (logical pixels), given the drawn rectangle.
QPoint PicturePixel(const TRect& r, const QImage& picture, QPointF at) {
    const double relX = r.Width() > 0 ? (at.x() - r.Left) / r.Width() : 0;
    const double relY = r.Height() > 0 ? (at.y() - r.Top) / r.Height() : 0;
    return {int(std::floor(relX * picture.width())), int(std::floor(relY * picture.height()))};
}

// Position in the picture area of a picture position given in picture pixels.
QPointF ViewPosition(const TRect& r, const QImage& picture, double px, double py) {
    return {r.Left + px / picture.width() * r.Width(), r.Top + py / picture.height() * r.Height()};
}

// The plot inside the axes' reference points, in picture pixels, once the calibration converts; else
// an empty rect (the whole picture).
QRect CalibratedPlot(const Document& document) {
    const Calibration& c = document.calibration;
    if (!document.PictureLoaded() || CheckCalibration(c) != CalibrationProblem::None) return {};
    std::vector<RelPoint> refs;
    if (c.perspective)
        for (const PerspectivePoint& p : c.perspectivePoints) refs.push_back(p.ref);
    else
        refs = {c.xMinRef, c.xMaxRef, c.yMinRef, c.yMaxRef};
    const QImage& picture = *document.sourceImage;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const RelPoint& r : refs) {
        x0 = std::min(x0, r.relX * picture.width()), x1 = std::max(x1, r.relX * picture.width());
        y0 = std::min(y0, r.relY * picture.height()), y1 = std::max(y1, r.relY * picture.height());
    }
    const QRect area = QRect(QPoint(int(std::floor(x0)), int(std::floor(y0))),
                             QPoint(int(std::ceil(x1)) - 1, int(std::ceil(y1)) - 1))
                           .intersected(picture.rect());
    return area.width() > 1 && area.height() > 1 ? area : QRect();
}

// A colour that stands out against c: its opposite hue, strong.
QColor Contrasting(const QColor& c) {
    const int hue = c.hsvHue() < 0 ? 300 : (c.hsvHue() + 180) % 360;
    return QColor::fromHsv(hue, 255, 230);
}

}  // namespace

// The dialog's hold on the picture: the eyedropper, the area drag and the preview drawn over it.
class TExtractTool : public TPictureTool {
public:
    enum class Pick { None, Colour, Area };

    explicit TExtractTool(TExtractDialog* dialog) : dialog_(dialog) {}

    Pick pick = Pick::None;

    bool MouseDown(QMouseEvent* e, QPointF at) override {
        if (pick == Pick::None || e->button() != Qt::LeftButton) return false;
        if (pick == Pick::Colour) {
            pick = Pick::None;
            dialog_->PickColourAt(at);
            return true;
        }
        dragging_ = true;
        anchor_ = current_ = at;
        Repaint();
        return true;
    }
    bool MouseMove(QMouseEvent*, QPointF at) override {
        if (!dragging_) return false;
        current_ = at;
        Repaint();
        return true;
    }
    bool MouseUp(QMouseEvent* e, QPointF at) override {
        if (!dragging_ || e->button() != Qt::LeftButton) return false;
        dragging_ = false;
        pick = Pick::None;
        current_ = at;
        TPictureArea* form = dialog_->Area();
        if (form && form->document().PictureLoaded()) {
            const QPoint a = PicturePixel(form->ImageRect(), *form->document().sourceImage, anchor_);
            const QPoint b = PicturePixel(form->ImageRect(), *form->document().sourceImage, current_);
            const QRect area = QRect(a, b).normalized().intersected(form->document().sourceImage->rect());
            dialog_->SetArea(area.isEmpty() ? QRect() : area);
        }
        Repaint();
        return true;
    }
    bool KeyDown(QKeyEvent* e) override {
        if (e->key() != Qt::Key_Escape || pick == Pick::None) return false;
        dragging_ = false;
        dialog_->btnEyedropper->setChecked(false);  // both reset `pick`
        dialog_->btnArea->setChecked(false);
        Repaint();
        return true;
    }

    void Paint(QPainter& p) override {
        TPictureArea* form = dialog_->Area();
        if (!form || !form->document().PictureLoaded()) return;
        const TRect& r = form->ImageRect();
        const QImage& picture = *form->document().sourceImage;
        UpdateTint(form);
        if (!tint_.isNull()) p.drawImage(tintAt_, tint_);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The points that "Capture" would add.
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(255, 230, 0));
        for (const RelPoint& pt : dialog_->points_) {
            const QPointF c = ViewPosition(r, picture, pt.relX * picture.width(), pt.relY * picture.height());
            p.drawRect(QRectF(c.x() - 2.5, c.y() - 2.5, 5, 5));
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::blue, 1, Qt::DashLine));
        if (dragging_) {
            p.drawRect(QRectF(anchor_, current_).normalized());
        } else if (!dialog_->area_.isEmpty()) {
            const QRect& a = dialog_->area_;
            p.drawRect(QRectF(ViewPosition(r, picture, a.left(), a.top()),
                              ViewPosition(r, picture, a.left() + a.width(), a.top() + a.height())));
        }
    }

    // The preview is out of date: the colour, the tolerance or the area changed.
    void Invalidate() {
        tintKey_.tolerance = -1;  // the picture it was made for stays known
        Repaint();
    }
    void Repaint() {
        if (TPictureArea* form = dialog_->Area()) form->PointerLayer()->update();
    }

private:
    // What the tint was made for; a new one is made when any of it changes (knobs, zoom, pan, picture).
    struct TintKey {
        const QImage* picture = nullptr;
        qint64 cacheKey = 0;
        TRect rect;
        QSize view;
        QColor colour;
        int tolerance = -1;
        QRect area;
        bool operator==(const TintKey&) const = default;
    };

    // The picture's pixels of the colour, tinted by their coverage, at the view's resolution.
    void UpdateTint(TPictureArea* form) {
        const ExtractOptions options = dialog_->Options();
        const TintKey key{form->document().sourceImage.get(),
                          form->document().sourceImage->cacheKey(),
                          form->ImageRect(),
                          form->PointerLayer()->size(),
                          options.color,
                          options.tolerance,
                          options.area};
        if (key == tintKey_) return;
        tintKey_ = key;
        const TRect& r = form->ImageRect();
        const QRect shown =
            QRect(r.Left, r.Top, r.Width(), r.Height()).intersected(form->PointerLayer()->rect());
        tint_ = MatchTint(*form->document().sourceImage, options,
                          QRectF(r.Left, r.Top, r.Width(), r.Height()), shown, Contrasting(options.color));
        tintAt_ = shown.topLeft();
    }

    TExtractDialog* dialog_;
    bool dragging_ = false;
    QPointF anchor_, current_;
    TintKey tintKey_;
    QImage tint_;
    QPoint tintAt_;
};

TExtractDialog::TExtractDialog(TPictureArea& area, QWidget* window)
    : QDialog(window), window_(window), pictureArea_(&area), tool_(std::make_unique<TExtractTool>(this)) {
    setObjectName(QStringLiteral("ExtractDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Extract"));
    pool_.setMaxThreadCount(1);

    btnEyedropper = new QToolButton(this);
    btnEyedropper->setObjectName(QStringLiteral("btnEyedropper"));
    btnEyedropper->setText(tr("Pick Colour"));
    btnEyedropper->setToolTip(tr("Click the line on the picture to take its colour"));
    btnEyedropper->setCheckable(true);
    lblSwatch = new QLabel(this);
    lblSwatch->setObjectName(QStringLiteral("lblSwatch"));
    lblSwatch->setFixedSize(32, 18);
    lblSwatch->setFrameShape(QFrame::Box);
    lblSwatch->setAutoFillBackground(true);
    lblSwatch->setAccessibleName(tr("Colour"));
    lblColourHex = new QLabel(tr("none"), this);
    lblColourHex->setObjectName(QStringLiteral("lblColourHex"));
    lblColourHex->setAccessibleName(tr("Colour value"));
    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(btnEyedropper);
    colourRow->addWidget(lblSwatch);
    colourRow->addWidget(lblColourHex, 1);

    sldTolerance = new QSlider(Qt::Horizontal, this);
    sldTolerance->setObjectName(QStringLiteral("sldTolerance"));
    sldTolerance->setRange(0, 441);  // 441: the distance from black to white
    sldTolerance->setAccessibleName(tr("Tolerance"));
    spnTolerance = new QSpinBox(this);
    spnTolerance->setObjectName(QStringLiteral("spnTolerance"));
    spnTolerance->setRange(0, 441);
    spnTolerance->setAccessibleName(tr("Tolerance"));
    sldTolerance->setValue(ExtractOptions{}.tolerance);
    spnTolerance->setValue(ExtractOptions{}.tolerance);
    auto* toleranceRow = new QHBoxLayout;
    toleranceRow->addWidget(sldTolerance, 1);
    toleranceRow->addWidget(spnTolerance);

    cbbMode = new QComboBox(this);
    cbbMode->setObjectName(QStringLiteral("cbbMode"));
    cbbMode->addItems({tr("Curve"), tr("Path"), tr("Markers")});
    cbbMode->setAccessibleName(tr("Mode"));
    spnSpacing = new QDoubleSpinBox(this);
    spnSpacing->setObjectName(QStringLiteral("spnSpacing"));
    spnSpacing->setRange(1, 10000);
    spnSpacing->setDecimals(1);
    spnSpacing->setValue(ExtractOptions{}.spacing);
    spnSpacing->setSuffix(tr(" px"));
    spnSpacing->setAccessibleName(tr("Spacing"));

    btnArea = new QToolButton(this);
    btnArea->setObjectName(QStringLiteral("btnArea"));
    btnArea->setText(tr("Drag Area"));
    btnArea->setToolTip(tr("Drag a rectangle on the picture to search only there"));
    btnArea->setCheckable(true);
    btnWholePicture = new QPushButton(tr("Whole Picture"), this);
    btnWholePicture->setObjectName(QStringLiteral("btnWholePicture"));
    btnWholePicture->setAutoDefault(false);
    lblArea = new QLabel(this);
    lblArea->setObjectName(QStringLiteral("lblArea"));
    lblArea->setAccessibleName(tr("Area"));
    auto* areaRow = new QHBoxLayout;
    areaRow->addWidget(btnArea);
    areaRow->addWidget(btnWholePicture);
    areaRow->addWidget(lblArea, 1);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAccessibleName(tr("Status"));
    prgExtract = new QProgressBar(this);
    prgExtract->setObjectName(QStringLiteral("prgExtract"));
    prgExtract->setRange(0, 100);
    prgExtract->setAccessibleName(tr("Progress"));
    prgExtract->hide();

    btnCapture = new QPushButton(tr("Capture"), this);
    btnCapture->setObjectName(QStringLiteral("btnCapture"));
    btnCapture->setAutoDefault(false);
    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCapture);
    buttons->addWidget(btnClose);

    auto* form_layout = new QFormLayout;
    form_layout->addRow(tr("Colour:"), colourRow);
    form_layout->addRow(tr("Tolerance:"), toleranceRow);
    form_layout->addRow(tr("Mode:"), cbbMode);
    form_layout->addRow(tr("Spacing:"), spnSpacing);
    form_layout->addRow(tr("Area:"), areaRow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form_layout);
    layout->addWidget(lblStatus);
    layout->addWidget(prgExtract);
    layout->addLayout(buttons);

    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMs);
    progressPoll_ = new QTimer(this);
    progressPoll_->setInterval(50);

    // Picking takes the pointer on the picture back from any other tool that took it meanwhile.
    auto takePointer = [this] {
        if (TPictureArea* area = Area(); area && area->PictureTool() != tool_.get())
            area->SetPictureTool(tool_.get());
    };
    connect(btnEyedropper, &QToolButton::toggled, this, [this, takePointer](bool on) {
        if (on) takePointer(), btnArea->setChecked(false);
        tool_->pick = on ? TExtractTool::Pick::Colour : TExtractTool::Pick::None;
    });
    connect(btnArea, &QToolButton::toggled, this, [this, takePointer](bool on) {
        if (on) takePointer(), btnEyedropper->setChecked(false);
        tool_->pick = on ? TExtractTool::Pick::Area : TExtractTool::Pick::None;
    });
    connect(btnWholePicture, &QPushButton::clicked, this, [this] { SetArea(QRect()); });
    connect(sldTolerance, &QSlider::valueChanged, spnTolerance, &QSpinBox::setValue);
    connect(spnTolerance, qOverload<int>(&QSpinBox::valueChanged), sldTolerance, &QSlider::setValue);
    connect(spnTolerance, qOverload<int>(&QSpinBox::valueChanged), this, [this] { ColourChanged(); });
    connect(cbbMode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OptionsChanged(); });
    connect(spnSpacing, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { OptionsChanged(); });
    connect(debounce_, &QTimer::timeout, this, [this] { StartSearch(); });
    connect(progressPoll_, &QTimer::timeout, this, [this] { ShowProgress(); });
    connect(btnCapture, &QPushButton::clicked, this, [this] { Guarded([this] { CaptureClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    SetArea(CalibratedPlot(area.document()));
    lblStatus->setText(tr("Pick the line's colour on the picture."));
    // Another picture (an import): the points shown were found in the old one, and the click marks no
    // stroke there any more, so every stroke of the colour is considered.
    connect(&area.document(), &Document::pictureReplaced, this, [this] {
        seed_.reset();
        OptionsChanged();
    });
    area.SetPictureTool(tool_.get());
    area.PointerLayer()->update();
}

TExtractDialog::~TExtractDialog() {
    ++shared_->generation;  // stops a running search
    pool_.waitForDone();
    if (TPictureArea* area = Area(); area && area->PictureTool() == tool_.get()) {
        area->SetPictureTool(nullptr);
        area->PointerLayer()->update();
    }
}

void TExtractDialog::closeEvent(QCloseEvent* event) {
    ++shared_->generation;
    capturePending_ = false;
    QDialog::closeEvent(event);
}

ExtractOptions TExtractDialog::Options() const {
    ExtractOptions o;
    o.color = colour_;
    o.tolerance = spnTolerance->value();
    o.area = area_;
    o.mode = static_cast<ExtractMode>(cbbMode->currentIndex());
    o.spacing = spnSpacing->value();
    o.seed = seed_;
    return o;
}

void TExtractDialog::PickColourAt(QPointF viewPosition) {
    btnEyedropper->setChecked(false);
    TPictureArea* area = Area();
    if (!area || !area->document().PictureLoaded()) return;
    const QImage& picture = *area->document().sourceImage;
    const QPoint px = PicturePixel(area->ImageRect(), picture, viewPosition);
    if (!picture.rect().contains(px)) return;
    colour_ = picture.pixelColor(px).toRgb();
    // The click is also where Curve and Path start: picture pixels, not rounded.
    const TRect& r = area->ImageRect();
    seed_ = QPointF((viewPosition.x() - r.Left) / r.Width() * picture.width(),
                    (viewPosition.y() - r.Top) / r.Height() * picture.height());
    colour_.setAlpha(255);
    QPalette pal = lblSwatch->palette();
    pal.setColor(QPalette::Window, colour_);
    lblSwatch->setPalette(pal);
    lblColourHex->setText(colour_.name().toUpper());
    ColourChanged();
}

void TExtractDialog::SetArea(const QRect& area) {
    btnArea->setChecked(false);
    area_ = area;
    lblArea->setText(
        area.isEmpty()
            ? tr("whole picture")
            : tr("%1 × %2 at %3, %4").arg(area.width()).arg(area.height()).arg(area.left()).arg(area.top()));
    ColourChanged();
}

void TExtractDialog::ColourChanged() {
    tool_->Invalidate();
    OptionsChanged();
}

void TExtractDialog::OptionsChanged() {
    // The shown points no longer answer the options: a new search, once the knobs rest.
    ++shared_->generation;
    debounce_->start();
}

void TExtractDialog::StartSearch() {
    const int generation = ++shared_->generation;
    TPictureArea* area = Area();
    if (!area || !area->document().PictureLoaded() || !colour_.isValid()) {
        busy_ = false;
        return;
    }
    const QImage picture =
        *area->document().sourceImage;  // shares the pixels; a new import leaves them to us
    const ExtractOptions options = Options();
    busy_ = true;
    busyFor_.start();
    shared_->progress = 0;
    progressPoll_->start();
    lblStatus->setText(tr("Searching…"));
    const std::shared_ptr<Shared> shared = shared_;
    pool_.start([this, shared, generation, picture, options] {
        const ExtractControl control{[shared, generation] { return shared->generation.load() != generation; },
                                     [shared](int percent) { shared->progress = percent; }};
        std::vector<RelPoint> points = ExtractPoints(picture, options, control);
        if (shared->generation.load() != generation) return;
        QMetaObject::invokeMethod(
            this,
            [this, generation, points = std::move(points)]() mutable {
                SearchFinished(generation, std::move(points));
            },
            Qt::QueuedConnection);
    });
}

void TExtractDialog::SearchFinished(int generation, std::vector<RelPoint> points) {
    if (generation != shared_->generation.load()) return;  // a newer search is on its way
    busy_ = false;
    progressPoll_->stop();
    prgExtract->hide();
    points_ = std::move(points);
    lblStatus->setText(points_.empty() ? tr("No points found.")
                                       : tr("%n point(s) found.", nullptr, int(points_.size())));
    tool_->Repaint();
    emit PreviewUpdated();
    if (capturePending_) {
        capturePending_ = false;
        Guarded([this] { Capture(); });
    }
}

void TExtractDialog::ShowProgress() {
    if (!busy_) return;
    if (busyFor_.elapsed() >= kProgressAfterMs) {
        prgExtract->setValue(shared_->progress.load());
        prgExtract->show();
    }
}

bool TExtractDialog::MayCapture() {
    QString why;
    TPictureArea* area = Area();
    if (!area || !area->document().PictureLoaded())
        why = tr("Extract needs a picture: import one first.");
    else if (!area->document().currentLine)
        why = tr("Extract adds points to the current line: add a line in Point Capture Mode first.");
    else if (!colour_.isValid())
        why = tr("Pick the line's colour on the picture first.");
    if (why.isEmpty()) return true;
    MessageDlg(this, why, Prompts::MessageType::Information);
    return false;
}

void TExtractDialog::CaptureClick() {
    if (!MayCapture()) return;
    if (busy_ || debounce_->isActive()) {
        capturePending_ = true;  // captured as soon as the search for the present options ends
        if (debounce_->isActive()) {
            debounce_->stop();
            StartSearch();
        }
        return;
    }
    Capture();
}

void TExtractDialog::Capture() {
    if (!MayCapture() || points_.empty()) return;
    Document& doc = Area()->document();
    const ExtractOptions o = Options();
    ExtractionRecipe recipe;
    static const char* const kModeNames[] = {"curve", "path", "markers"};
    recipe.mode = QLatin1String(kModeNames[std::min(int(o.mode), 2)]);
    recipe.color = TColor(o.color.red() | (o.color.green() << 8) | (o.color.blue() << 16));
    recipe.tolerance = o.tolerance;
    recipe.spacing = o.spacing;
    const QRect area = o.area.intersected(doc.sourceImage->rect());
    if (!area.isEmpty()) {
        const double w = doc.sourceImage->width(), h = doc.sourceImage->height();
        recipe.areaLeft = area.left() / w;
        recipe.areaTop = area.top() / h;
        recipe.areaRight = (area.left() + area.width()) / w;
        recipe.areaBottom = (area.top() + area.height()) / h;
    }
    if (o.seed) {
        recipe.hasSeed = true;
        recipe.seed = {o.seed->x() / doc.sourceImage->width(), o.seed->y() / doc.sourceImage->height()};
    }
    doc.AddExtractedPoints(points_, std::move(recipe), tr("Extract"));
}

void ShowExtractDialog(TPictureArea& area, QWidget* window) {
    if (!ExtractDialog) {
        ExtractDialog = new TExtractDialog(area, window);
        // To the right of the main window, where it leaves the picture free.
        const QRect frame = window->frameGeometry();
        ExtractDialog->move(frame.right() + 8, frame.top());
    }
    ExtractDialog->show();
    ExtractDialog->raise();
    ExtractDialog->activateWindow();
}
