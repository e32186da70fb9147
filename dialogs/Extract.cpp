#include "dialogs/Extract.h"

#include "dialogs/PictureArea.h"
#include "dialogs/PictureTool.h"
#include "document/Document.h"
#include "edit/LineCommands.h"
#include "edit/PointCommands.h"
#include "extract/Outliers.h"
#include "extract/Preview.h"
#include "platform/ExceptionDisplay.h"
#include "platform/Prompts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// Becomes null by itself when the closed dialog is deleted, which lets ShowExtractDialog() build a
// new one.
QPointer<TExtractDialog> ExtractDialog;

namespace {

constexpr int kDebounceMs = 40;        // knobs that move in a burst start one search
constexpr int kProgressAfterMs = 200;  // a search shorter than this shows no progress bar

// Picture pixel under a position of the picture area (logical pixels), given the drawn rectangle.
QPoint PicturePixel(const TRect& r, const QImage& picture, QPointF at) {
    // A picture 400 pixels wide, drawn from 100 at width 200, has position 150 at 0.25 and so at
    // pixel 100. floor() keeps a position just outside from landing on pixel 0: 99.9 gives -0.2
    // and so -1, where a plain cast gives 0. The result can lie outside the picture, so callers
    // must check or clip it.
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

// Picture position (picture pixels, unrounded) of a position of the picture area.
QPointF PicturePosition(const TRect& r, const QImage& picture, QPointF at) {
    return {r.Width() > 0 ? (at.x() - r.Left) / r.Width() * picture.width() : 0,
            r.Height() > 0 ? (at.y() - r.Top) / r.Height() * picture.height() : 0};
}

constexpr int kMaxSwatches = 12;
constexpr int kSwatchColumns = 4;

// A colour that stands out against c: its opposite hue, strong.
QColor Contrasting(const QColor& c) {
    // Greys have no hue (hsvHue() is -1) and get a fixed one. Otherwise half a turn is added: blue
    // at 240 gives 420 % 360 = 60, yellow.
    const int hue = c.hsvHue() < 0 ? 300 : (c.hsvHue() + 180) % 360;
    return QColor::fromHsv(hue, 255, 230);
}

}  // namespace

// The dialog's hold on the picture: the eyedropper, the area drag and the preview drawn over it.
class TExtractTool : public TPictureTool {
public:
    enum class Pick { None, Colour, Area, Brush, Eraser };

    explicit TExtractTool(TExtractDialog* dialog) : dialog_(dialog) {}

    // What the next press on the picture does. The dialog's toggle buttons set it, so unchecking a
    // button also disarms its pick.
    Pick pick = Pick::None;

    bool MouseDown(QMouseEvent* e, QPointF at) override {
        if (pick == Pick::None || e->button() != Qt::LeftButton) return false;
        if (pick == Pick::Colour) {
            pick = Pick::None;
            dialog_->PickColourAt(at);
            return true;
        }
        if (pick == Pick::Brush || pick == Pick::Eraser) {
            TPictureArea* form = dialog_->Area();
            if (!form || !form->document().PictureLoaded()) return true;
            const TRect& r = form->ImageRect();
            const QImage& picture = *form->document().sourceImage;
            // The brush's size is given in screen pixels, as the user sees it.
            const double scale = r.Width() > 0 ? double(picture.width()) / r.Width() : 1;
            stroke_ = MaskStroke{pick == Pick::Eraser, dialog_->spnBrush->value() * scale, {}};
            stroke_.points.push_back(PicturePosition(r, picture, at));
            painting_ = true;
            Repaint();
            return true;
        }
        dragging_ = true;
        anchor_ = current_ = at;
        Repaint();
        return true;
    }
    bool MouseMove(QMouseEvent*, QPointF at) override {
        if (painting_) {
            if (TPictureArea* form = dialog_->Area(); form && form->document().PictureLoaded())
                stroke_.points.push_back(
                    PicturePosition(form->ImageRect(), *form->document().sourceImage, at));
            Repaint();
            return true;
        }
        if (!dragging_) return false;
        current_ = at;
        Repaint();
        return true;
    }
    bool MouseUp(QMouseEvent* e, QPointF at) override {
        if (painting_ && e->button() == Qt::LeftButton) {
            painting_ = false;
            TPictureArea* form = dialog_->Area();
            if (form && form->document().PictureLoaded()) {
                stroke_.points.push_back(
                    PicturePosition(form->ImageRect(), *form->document().sourceImage, at));
                SearchMask next = form->document().extractMask;
                const bool erase = stroke_.erase;
                next.strokes.push_back(std::move(stroke_));
                form->document().SetExtractMask(
                    next, erase ? QObject::tr("Erase Mask") : QObject::tr("Paint Mask"));
            }
            stroke_ = {};
            Repaint();
            return true;  // the brush stays in hand for the next stroke
        }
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
        dragging_ = painting_ = false;
        stroke_ = {};
        dialog_->btnEyedropper->setChecked(false);  // each resets `pick`
        dialog_->btnArea->setChecked(false);
        dialog_->btnBrush->setChecked(false);
        dialog_->btnEraser->setChecked(false);
        Repaint();
        return true;
    }

    void Paint(QPainter& p) override {
        TPictureArea* form = dialog_->Area();
        if (!form || !form->document().PictureLoaded()) return;
        const TRect& r = form->ImageRect();
        const QImage& picture = *form->document().sourceImage;
        UpdateTint(form);
        PaintMask(p, form);
        if (!tint_.isNull()) p.drawImage(tintAt_, tint_);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The points that "Capture" would add; outliers larger, in red.
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(255, 230, 0));
        for (const RelPoint& pt : dialog_->points_) {
            const QPointF c = ViewPosition(r, picture, pt.relX * picture.width(), pt.relY * picture.height());
            p.drawRect(QRectF(c.x() - 2.5, c.y() - 2.5, 5, 5));
        }
        p.setBrush(QColor(255, 0, 0));
        for (const int i : dialog_->outliers_) {
            const RelPoint& pt = dialog_->points_[std::size_t(i)];
            const QPointF c = ViewPosition(r, picture, pt.relX * picture.width(), pt.relY * picture.height());
            p.drawEllipse(c, 4.5, 4.5);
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
    // What the mask leaves out, dimmed, with the stroke being painted.
    void PaintMask(QPainter& p, TPictureArea* form) {
        const SearchMask& mask = form->document().extractMask;
        if (mask.Empty() && !painting_) return;
        const TRect& r = form->ImageRect();
        const QImage& picture = *form->document().sourceImage;
        const QRect shown =
            QRect(r.Left, r.Top, r.Width(), r.Height()).intersected(form->PointerLayer()->rect());
        if (shown.isEmpty()) return;
        QImage layer(shown.size(), QImage::Format_ARGB32_Premultiplied);
        const QColor dim(0, 0, 0, 90);
        const bool startsFull = mask.Empty() ? stroke_.erase : mask.strokes.front().erase;
        layer.fill(startsFull ? QColor(Qt::transparent) : dim);
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing, true);
        lp.translate(-shown.topLeft());
        const double scale = double(r.Width()) / picture.width();
        auto draw = [&](const MaskStroke& s) {
            if (s.points.empty()) return;
            lp.setCompositionMode(s.erase ? QPainter::CompositionMode_Source
                                          : QPainter::CompositionMode_Clear);
            lp.setPen(QPen(s.erase ? dim : QColor(Qt::black), std::max(1.0, 2 * s.radius * scale),
                           Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPolygonF line;
            for (const QPointF& q : s.points) line << ViewPosition(r, picture, q.x(), q.y());
            if (line.size() == 1) line << line.front();
            lp.drawPolyline(line);
        };
        for (const MaskStroke& s : mask.strokes) draw(s);
        if (painting_) draw(stroke_);
        lp.end();
        p.drawImage(shown.topLeft(), layer);
    }

    // What the tint was made for; a new one is made when any of it changes (knobs, zoom, pan, picture).
    struct TintKey {
        const QImage* picture = nullptr;
        qint64 cacheKey = 0;
        TRect rect;
        QSize view;
        QColor colour;
        int tolerance = -1;
        QRect area;
        SearchMask mask;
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
                          options.area,
                          options.mask};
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
    bool painting_ = false;
    MaskStroke stroke_;  // picture pixels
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
    // The label's text changes with every area: it must not widen the dialog.
    lblArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblArea->setMinimumWidth(
        lblArea->fontMetrics().horizontalAdvance(QStringLiteral("00000 × 00000 at 00000, 00000")));
    auto* areaRow = new QHBoxLayout;
    areaRow->addWidget(btnArea);
    areaRow->addWidget(btnWholePicture);
    areaRow->addWidget(lblArea, 1);

    btnBrush = new QToolButton(this);
    btnBrush->setObjectName(QStringLiteral("btnBrush"));
    btnBrush->setText(tr("Brush"));
    btnBrush->setToolTip(tr("Paint over the curve on the picture: only painted pixels are searched"));
    btnBrush->setCheckable(true);
    btnEraser = new QToolButton(this);
    btnEraser->setObjectName(QStringLiteral("btnEraser"));
    btnEraser->setText(tr("Eraser"));
    btnEraser->setToolTip(tr("Paint over what should not be searched: a legend, a label, another curve"));
    btnEraser->setCheckable(true);
    spnBrush = new QSpinBox(this);
    spnBrush->setObjectName(QStringLiteral("spnBrush"));
    spnBrush->setRange(1, 200);
    spnBrush->setValue(12);
    spnBrush->setSuffix(tr(" px"));
    spnBrush->setAccessibleName(tr("Brush radius"));
    spnBrush->setToolTip(tr("The brush's radius on the screen"));
    btnClearMask = new QPushButton(tr("Clear Mask"), this);
    btnClearMask->setObjectName(QStringLiteral("btnClearMask"));
    btnClearMask->setAutoDefault(false);
    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(btnBrush);
    maskRow->addWidget(btnEraser);
    maskRow->addWidget(spnBrush);
    maskRow->addWidget(btnClearMask);
    maskRow->addStretch(1);

    btnFindColours = new QPushButton(tr("Find Colours"), this);
    btnFindColours->setObjectName(QStringLiteral("btnFindColours"));
    btnFindColours->setAutoDefault(false);
    btnFindColours->setToolTip(tr("Show the picture's line colours; click one to pick it"));
    btnExtractAll = new QPushButton(tr("Extract All"), this);
    btnExtractAll->setObjectName(QStringLiteral("btnExtractAll"));
    btnExtractAll->setAutoDefault(false);
    btnExtractAll->setToolTip(tr("Extract each colour found into a new line named after it"));
    btnExtractAll->setEnabled(false);
    auto* coloursRow = new QHBoxLayout;
    coloursRow->addWidget(btnFindColours);
    coloursRow->addWidget(btnExtractAll);
    coloursRow->addStretch(1);
    wgtSwatches = new QWidget(this);
    wgtSwatches->setObjectName(QStringLiteral("wgtSwatches"));
    swatchGrid_ = new QGridLayout(wgtSwatches);
    swatchGrid_->setContentsMargins(0, 0, 0, 0);
    swatchGrid_->setSpacing(2);
    wgtSwatches->hide();

    lblOutliers = new QLabel(this);
    lblOutliers->setObjectName(QStringLiteral("lblOutliers"));
    lblOutliers->setAccessibleName(tr("Outliers"));
    lblOutliers->setWordWrap(true);
    lblOutliers->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblOutliers->hide();
    btnDropOutliers = new QPushButton(tr("Drop Outliers"), this);
    btnDropOutliers->setObjectName(QStringLiteral("btnDropOutliers"));
    btnDropOutliers->setAutoDefault(false);
    btnDropOutliers->hide();

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAccessibleName(tr("Status"));
    lblStatus->setWordWrap(true);
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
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
    form_layout->addRow(tr("Mask:"), maskRow);
    form_layout->addRow(tr("Colours:"), coloursRow);
    form_layout->addRow(QString(), wgtSwatches);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form_layout);
    layout->addWidget(lblStatus);
    layout->addWidget(lblOutliers);
    layout->addWidget(btnDropOutliers, 0, Qt::AlignLeft);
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
    // One of the picture tools at a time: checking one unchecks the others.
    const std::pair<QToolButton*, TExtractTool::Pick> picks[] = {{btnEyedropper, TExtractTool::Pick::Colour},
                                                                 {btnArea, TExtractTool::Pick::Area},
                                                                 {btnBrush, TExtractTool::Pick::Brush},
                                                                 {btnEraser, TExtractTool::Pick::Eraser}};
    for (const auto& [button, pick] : picks) {
        connect(button, &QToolButton::toggled, this,
                [this, takePointer, button = button, pick = pick](bool on) {
                    if (on) {
                        takePointer();
                        for (QToolButton* other : {btnEyedropper, btnArea, btnBrush, btnEraser})
                            if (other != button) other->setChecked(false);
                        tool_->pick = pick;
                    } else if (tool_->pick == pick) {
                        tool_->pick = TExtractTool::Pick::None;
                    }
                });
    }
    connect(btnClearMask, &QPushButton::clicked, this, [this] {
        if (TPictureArea* a = Area()) a->document().SetExtractMask(SearchMask(), tr("Clear Mask"));
    });
    connect(&area.document(), &Document::extractMaskChanged, this, [this] { ColourChanged(); });
    connect(btnFindColours, &QPushButton::clicked, this, [this] { Guarded([this] { FindColours(); }); });
    connect(btnExtractAll, &QPushButton::clicked, this, [this] { Guarded([this] { ExtractAll(); }); });
    connect(btnDropOutliers, &QPushButton::clicked, this, [this] { DropOutliers(); });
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
    shared_->closing = true;
    pool_.waitForDone();
    if (TPictureArea* area = Area(); area && area->PictureTool() == tool_.get()) {
        area->SetPictureTool(nullptr);
        area->PointerLayer()->update();
    }
}

void TExtractDialog::closeEvent(QCloseEvent* event) {
    ++shared_->generation;
    shared_->closing = true;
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
    if (TPictureArea* area = Area()) o.mask = area->document().extractMask;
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
    ShowColour();
    ColourChanged();
}

void TExtractDialog::PickColour(const QColor& colour) {
    btnEyedropper->setChecked(false);
    colour_ = colour.toRgb();
    colour_.setAlpha(255);
    seed_.reset();  // no click: every stroke of the colour is considered
    ShowColour();
    ColourChanged();
}

void TExtractDialog::ShowColour() {
    QPalette pal = lblSwatch->palette();
    pal.setColor(QPalette::Window, colour_);
    lblSwatch->setPalette(pal);
    lblColourHex->setText(colour_.name().toUpper());
}

// Also ends an armed area pick, so Whole Picture cancels it. An empty rectangle stands for the
// whole picture.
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
    capturedStep_ = nullptr;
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
    outliers_.clear();
    TPictureArea* area = Area();
    if (cbbMode->currentIndex() != int(ExtractMode::Markers) && area && area->document().PictureLoaded()) {
        const QImage& picture = *area->document().sourceImage;
        std::vector<QPointF> pixels;
        pixels.reserve(points_.size());
        for (const RelPoint& p : points_)
            pixels.emplace_back(p.relX * picture.width(), p.relY * picture.height());
        outliers_ = FindOutliers(pixels);
    }
    ShowOutliers();
    tool_->Repaint();
    emit PreviewUpdated();
    if (capturePending_) {
        capturePending_ = false;
        Guarded([this] { Capture(); });
    }
}

// Polled by a timer, so the worker just stores a number and touches no widget.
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
            // Skips the rest of the debounce time: if Capture is clicked 10 ms after a change, the
            // search starts at once. Without stop() the timer would still fire, outdate that
            // search and start another.
            debounce_->stop();
            StartSearch();
        }
        return;
    }
    Capture();
}

void TExtractDialog::ShowOutliers() {
    if (outliers_.empty()) {
        lblOutliers->hide();
        btnDropOutliers->hide();
        return;
    }
    const QImage& picture = *Area()->document().sourceImage;
    QStringList where;
    for (std::size_t k = 0; k < outliers_.size() && k < 6; ++k) {
        const RelPoint& p = points_[std::size_t(outliers_[k])];
        where << tr("(%1, %2)")
                     .arg(qRound(p.relX * picture.width() - 0.5))
                     .arg(qRound(p.relY * picture.height() - 0.5));
    }
    if (outliers_.size() > 6) where << tr("…");
    lblOutliers->setText(
        tr("%n point(s), marked red, leave their neighbours' trend by more than %1 pixels, at "
           "picture pixels %2. Drop them, or capture them as they are.",
           nullptr, int(outliers_.size()))
            .arg(kOutlierPixels)
            .arg(where.join(QStringLiteral(", "))));
    lblOutliers->show();
    btnDropOutliers->show();
}

void TExtractDialog::DropOutliers() {
    if (outliers_.empty()) return;
    const int dropped = int(outliers_.size());
    for (auto i = outliers_.rbegin(); i != outliers_.rend(); ++i)
        points_.erase(points_.begin() + std::ptrdiff_t(*i));
    outliers_.clear();
    capturedStep_ = nullptr;  // another result
    ShowOutliers();
    lblStatus->setText(tr("%n point(s) dropped; %1 left.", nullptr, dropped).arg(points_.size()));
    tool_->Repaint();
    emit PreviewUpdated();
}

bool TExtractDialog::ResultCaptured() const {
    TPictureArea* area = Area();
    if (!capturedStep_ || !area) return false;
    const Document& doc = area->document();
    const QUndoStack& stack = *doc.undoStack;
    // Still done (not taken back), and into the line that is current now.
    return stack.index() >= capturedIndex_ && capturedIndex_ > 0 &&
           stack.command(capturedIndex_ - 1) == capturedStep_ && doc.currentLine == capturedLine_;
}

void TExtractDialog::Capture() {
    if (!MayCapture() || points_.empty()) return;
    if (ResultCaptured()) {
        lblStatus->setText(
            tr("These %n point(s) are in the line already. Change the colour, tolerance, mode, "
               "spacing, area or mask to capture more, or choose another line.",
               nullptr, int(points_.size())));
        return;
    }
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
    capturedIndex_ = doc.undoStack->index();
    capturedStep_ = capturedIndex_ > 0 ? doc.undoStack->command(capturedIndex_ - 1) : nullptr;
    capturedLine_ = doc.currentLine;
    lblStatus->setText(tr("%n point(s) captured.", nullptr, int(points_.size())));
}

void TExtractDialog::FindColours() {
    TPictureArea* area = Area();
    if (!area || !area->document().PictureLoaded()) {
        MessageDlg(this, tr("Extract needs a picture: import one first."), Prompts::MessageType::Information);
        return;
    }
    // At most a few million pixels are looked at, so this stays quick on any scan.
    colours_ = FindColourClusters(*area->document().sourceImage, area_);
    if (colours_.size() > std::size_t(kMaxSwatches)) colours_.resize(std::size_t(kMaxSwatches));
    while (QLayoutItem* item = swatchGrid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        const ColourCluster& c = colours_[i];
        auto* b = new QToolButton(wgtSwatches);
        b->setObjectName(QStringLiteral("btnSwatch%1").arg(i));
        QPixmap chip(16, 16);
        chip.fill(c.colour);
        b->setIcon(QIcon(chip));
        b->setText(tr("%1 (%2 px)").arg(c.colour.name().toUpper()).arg(c.pixels));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setToolTip(tr("Pick %1: %2 pixels of the picture").arg(c.colour.name().toUpper()).arg(c.pixels));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, colour = c.colour] { PickColour(colour); });
        swatchGrid_->addWidget(b, int(i) / kSwatchColumns, int(i) % kSwatchColumns);
    }
    wgtSwatches->setVisible(!colours_.empty());
    btnExtractAll->setEnabled(!colours_.empty() && !extractingAll_);
    lblStatus->setText(
        colours_.empty()
            ? tr("No line colours found: the picture holds only its background and greys.")
            : tr("%n line colour(s) found: click one to pick it.", nullptr, int(colours_.size())));
    KeepOnScreen();
}

void TExtractDialog::ExtractAll() {
    TPictureArea* area = Area();
    if (!area || !area->document().PictureLoaded() || colours_.empty() || extractingAll_) return;
    const QImage picture = *area->document().sourceImage;
    ExtractOptions base = Options();
    base.seed.reset();
    std::vector<QColor> colours;
    for (const ColourCluster& c : colours_) colours.push_back(c.colour);
    extractingAll_ = true;
    btnExtractAll->setEnabled(false);
    lblStatus->setText(tr("Extracting %n colour(s)…", nullptr, int(colours.size())));
    const std::shared_ptr<Shared> shared = shared_;
    ++shared_->generation;  // the preview's search gives way
    pool_.start([this, shared, picture, base, colours] {
        std::vector<std::pair<QColor, std::vector<RelPoint>>> found;
        const ExtractControl control{[shared] { return shared->closing.load(); }, {}};
        for (const QColor& c : colours) {
            ExtractOptions o = base;
            o.color = c;
            found.emplace_back(c, ExtractPoints(picture, o, control));
            if (shared->closing) return;
        }
        QMetaObject::invokeMethod(
            this, [this, found = std::move(found)]() mutable { ExtractAllFinished(std::move(found)); },
            Qt::QueuedConnection);
    });
    debounce_->start();  // the preview again, after
}

void TExtractDialog::ExtractAllFinished(std::vector<std::pair<QColor, std::vector<RelPoint>>> found) {
    extractingAll_ = false;
    btnExtractAll->setEnabled(!colours_.empty());
    TPictureArea* area = Area();
    if (!area) return;
    Document& doc = area->document();
    int made = 0;
    for (const auto& f : found) made += f.second.empty() ? 0 : 1;
    if (made == 0) {
        lblStatus->setText(tr("No points found in any of the colours."));
        return;
    }
    doc.undoStack->beginMacro(tr("Extract All"));
    for (const auto& [colour, points] : found) {
        if (points.empty()) continue;
        const TColor pen = TColor(colour.red()) | TColor(colour.green()) << 8 | TColor(colour.blue()) << 16;
        doc.Push(new AddLineCommand(doc, {colour.name().toUpper(), pen, 1, psSolid}, tr("Add Line")));
        doc.Push(new AppendPointsCommand(doc, doc.CurrentLineIndex(), points, tr("Extract")));
    }
    doc.undoStack->endMacro();
    lblStatus->setText(tr("%n line(s) added, one per colour.", nullptr, made));
}

void TExtractDialog::KeepOnScreen() {
    adjustSize();
    const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!on) return;
    const QRect avail = on->availableGeometry();
    QRect frame = frameGeometry();
    if (frame.right() > avail.right()) frame.moveRight(avail.right());
    if (frame.bottom() > avail.bottom()) frame.moveBottom(avail.bottom());
    if (frame.left() < avail.left()) frame.moveLeft(avail.left());
    if (frame.top() < avail.top()) frame.moveTop(avail.top());
    if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
}

void ShowExtractDialog(TPictureArea& area, QWidget* window) {
    if (!ExtractDialog) {
        ExtractDialog = new TExtractDialog(area, window);
        // To the right of the main window, where it leaves the picture free.
        const QRect frame = window->frameGeometry();
        ExtractDialog->move(frame.right() + 8, frame.top());
    }
    ExtractDialog->show();
    ExtractDialog->KeepOnScreen();
    ExtractDialog->raise();
    ExtractDialog->activateWindow();
}
