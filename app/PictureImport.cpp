// Picture import: the Import Image command, the one place a decoded picture becomes the new picture,
// and the import of a large picture that shows a preview at once and the picture when it is decoded:
// a JPEG's scaled decoding, or the rows of a PNG or BMP band by band as they arrive.
#include "app/Unit1.h"

#include "app/ImportUndo.h"
#include "app/PictureBands.h"
#include "app/SceneWidgets.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PictureTool.h"
#include "dialogs/Scale.h"
#include "platform/ExceptionDisplay.h"
#include "platform/PictureDecoder.h"
#include "platform/Prompts.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <atomic>
#include <stop_token>
#include <thread>
#include <utility>

long long TForm1::previewMinPixels = 12'000'000;
int TForm1::bandRefreshMs = 120;

namespace {

// A new picture keeps the typed values but none of the picked places; unless the user keeps them (the
// scale dialog's "Keep the calibration settings for the next picture") the axes are linear again with
// two points each, whatever the last chart needed.
void UnpickAll(Calibration& c) {
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = false;
    for (PerspectivePoint& p : c.perspectivePoints) p.set = false;
    if (!TForm2::KeepCalibrationSettings()) {
        c.xScale = c.yScale = AxisScale::Linear;
        c.perspective = false;
    }
}

// While only the preview is shown: pans, zooms and the crosshair work, but a click that would pick a
// reference point or capture one is not taken (it would land on an approximation of the picture), and
// keys that take back or redo steps wait too.
class TPreviewTool : public TPictureTool {
public:
    bool MouseDown(QMouseEvent* e, QPointF) override {
        const bool pan = e->button() == Qt::MiddleButton ||
                         (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier));
        return !pan;
    }
    bool KeyDown(QKeyEvent* e) override { return (e->modifiers() & Qt::ControlModifier) != 0; }
};

}  // namespace

// Everything an import replaces, kept until the picture is decoded so that a failure can put it back.
class TBackgroundImport : public QObject {
public:
    TBackgroundImport(TForm1* form, QString fileName, int filterIndex)
        : QObject(form), fileName(std::move(fileName)), filterIndex(filterIndex) {}
    ~TBackgroundImport() override {
        decoder.request_stop();
        if (decoder.joinable()) decoder.join();
    }

    void Start() {
        decoder = std::jthread([this](std::stop_token stop) {
            try {
                if (bands)
                    DecodePictureRows(fileName, filterIndex, bands->Rows(), stop);
                else
                    picture = DecodePicture(fileName, filterIndex, stop);
            } catch (const PictureDecodeCancelled&) {
                return;
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            QMetaObject::invokeMethod(
                this, [this] { static_cast<TForm1*>(parent())->FinishBackgroundImport(); }, Qt::QueuedConnection);
        });
    }

    const QString fileName;
    const int filterIndex;
    std::jthread decoder;
    // Written by the decoding thread before it posts the finish, read after it.
    QImage picture;
    QString error;

    // What was there before the import: the import's undo step once the picture is in.
    std::unique_ptr<ReplacedWork> kept;
    PickMode mode = pmNone;
    bool scaleDialogShown = false, dataDialogShown = false;
    TPreviewTool previewTool;
    QSize fullSize;  // of the picture being decoded

    // A PNG or BMP shown band by band: the picture being filled, and the preview in sourceImage.
    std::unique_ptr<PictureBands> bands;
    const QImage* bandPreview = nullptr;
    QTimer bandTimer;
    QElapsedTimer sinceBandsShown;  // invalid until the first band is on screen
};

void TForm1::btn1Click() {
    if (!MayReplaceWork()) return;
    QString fileName;
    if (!CurrentPrompts().OpenFile(this, QStringLiteral("Import Image"), dialogFolder, kOpenFilter, openFilterIndex,
                                   fileName))
        return;
    RememberImportChoice(fileName, openFilterIndex);
    ImportPictureInBackground(fileName, DecoderForEntry(fileName, openFilterIndex));
}

void TForm1::ImportPicture(const QString& fileName, int filterIndex) {
    CancelBackgroundImport();
    // Decode first: a file that cannot be read leaves the picture, lines, reference points, caption and
    // dialogs as they were.
    std::unique_ptr<ReplacedWork> replaced = InstallPicture(DecodePicture(fileName, filterIndex), fileName);
    PictureImported(fileName, filterIndex);
    PushImportStep(std::move(replaced), QStringLiteral("Import Image"));
}

std::unique_ptr<ReplacedWork> TForm1::InstallPicture(QImage picture, const QString& fileName) {
    CancelBackgroundImport();
    if (Form3) Form3->close();
    if (Form2) Form2->close();
    std::unique_ptr<ReplacedWork> replaced = TakeWork();
    ClearPictureArea();
    doc->sourceImage = std::make_unique<QImage>(std::move(picture));
    setWindowTitle(kCaption + QStringLiteral(" - ") + fileName);
    dialogFolder = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    doc->imageFileName = fileName.toLocal8Bit();
    SetMode(pmNone);
    // The caller either keeps the replaced work in an undo step or drops the steps with it.
    UnpickAll(doc->calibration);
    view.FitToWindow(doc->sourceImage->width(), doc->sourceImage->height(), img1->width(), img1->height());
    doc->AnnouncePictureReplaced();
    pb1->update();
    return replaced;
}

bool TForm1::ImportInProgress() const { return backgroundImport != nullptr; }

void TForm1::ImportPictureInBackground(const QString& fileName, int filterIndex) {
    CancelBackgroundImport();
    // Only a large picture is worth a preview: libjpeg can decode a JPEG scaled for a fraction of the
    // time, and the rows of a PNG or BMP can be shown as they arrive. Everything else decodes here.
    // A fitted picture takes at most 80% of the view each way: the preview needs that many pixels.
    const QSize cover(std::max(1, img1->width() * 4 / 5), std::max(1, img1->height() * 4 / 5));
    QImage preview;
    QSize fullSize;
    std::unique_ptr<PictureBands> bands;
    std::unique_ptr<TBackgroundImport> early;
    if (filterIndex == 1) {
        // The picture's decoding starts before the preview's, on its own thread: the two run side by
        // side, and the picture is in about as soon as libjpeg alone would have it.
        const QSize declared = JpegPictureSize(fileName);
        if (declared.isValid() && qint64(declared.width()) * declared.height() >= previewMinPixels) {
            early = std::make_unique<TBackgroundImport>(this, fileName, filterIndex);
            early->Start();
        }
        try {
            preview = DecodeJpegPreview(fileName, cover, fullSize);
        } catch (const std::exception&) {
            preview = QImage();  // the full decode below says what is wrong
        }
        // A file that changed between the two reads is decoded as it is now, without a preview.
        if (fullSize != declared) preview = QImage();
    } else {
        // An interlaced PNG's rows come in its last pass, an RLE-compressed BMP's at its end: until then
        // the preview stays grey, but the window is not held up either.
        fullSize = PictureRowsSize(fileName, filterIndex);
        if (fullSize.isValid() && qint64(fullSize.width()) * fullSize.height() >= previewMinPixels) {
            bands = std::make_unique<PictureBands>(fullSize, cover);
            if (bands->IsNull())
                bands.reset();  // the plain decode says there is not enough memory
            else
                preview = bands->NewPreview();
        }
    }
    if (preview.isNull() || qint64(fullSize.width()) * fullSize.height() < previewMinPixels) {
        early.reset();  // stops its decoding; what it would post is dropped with it
        ImportPicture(fileName, filterIndex);
        return;
    }

    TBackgroundImport* job = early ? early.release() : new TBackgroundImport(this, fileName, filterIndex);
    job->fullSize = fullSize;
    job->mode = mode;
    job->kept = TakeWork();
    job->scaleDialogShown = Form2 && Form2->isVisible();
    job->dataDialogShown = Form3 && Form3->isVisible();
    backgroundImport = job;

    // The preview takes the picture's place as InstallPicture would put the picture there, with the
    // old work kept aside instead of dropped.
    if (Form3) Form3->hide();
    if (Form2) Form2->hide();
    doc->sourceImage = std::make_unique<QImage>(std::move(preview));
    setWindowTitle(kCaption + QStringLiteral(" - ") + fileName);
    dialogFolder = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    doc->imageFileName = fileName.toLocal8Bit();
    SetMode(pmNone);
    UnpickAll(doc->calibration);
    // The view the picture itself will have; the zoom factor is that of the preview's pixels.
    view.FitToWindow(fullSize.width(), fullSize.height(), img1->width(), img1->height());
    view.zoom *= double(fullSize.width()) / doc->sourceImage->width();
    pictureTool = &job->previewTool;
    // The steps on the stack belong to the work kept aside: none is taken back or redone meanwhile.
    if (undoAction) undoAction->setEnabled(false);
    if (redoAction) redoAction->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    if (bands) {
        job->bands = std::move(bands);
        job->bandPreview = doc->sourceImage.get();
        // New rows go into the preview while the processor's cache still holds them; the scene is
        // recomposed with them at the refresh interval (the first band at once).
        job->bandTimer.setInterval(std::min(bandRefreshMs, 20));
        connect(&job->bandTimer, &QTimer::timeout, this, &TForm1::ShowDecodedBands);
        job->bandTimer.start();
    }
    doc->AnnouncePictureReplaced();
    pb1->update();
    if (!job->decoder.joinable()) job->Start();
}

void TForm1::ShowDecodedBands() {
    TBackgroundImport* job = backgroundImport;
    // The preview may have gone meanwhile (an import, a failure): then there is nothing to show it in.
    if (!job || !job->bands || doc->sourceImage.get() != job->bandPreview) return;
    // Once every row is in, the picture itself is on its way.
    const PictureRows& rows = job->bands->Rows();
    if (rows.rowsDone.load(std::memory_order_acquire) == rows.height) return;
    if (!job->bands->Update(*doc->sourceImage)) return;
    if (job->sinceBandsShown.isValid() && job->sinceBandsShown.elapsed() < bandRefreshMs) return;
    job->sinceBandsShown.start();
    RedrawImage();
    pb1->update();
}

void TForm1::FinishBackgroundImport() {
    TBackgroundImport* job = backgroundImport;
    if (!job) return;
    if (job->decoder.joinable()) job->decoder.join();
    job->bandTimer.stop();
    if (job->bands && job->error.isEmpty()) job->picture = job->bands->TakePicture();
    if (job->error.isEmpty() && !job->picture.isNull()) {
        // The picture replaces the preview where it lies: the view keeps its rectangle, and the zoom
        // factor becomes that of the picture's pixels.
        view.zoom *= double(doc->sourceImage->width()) / job->picture.width();
        doc->sourceImage = std::make_unique<QImage>(std::move(job->picture));
        if (pictureTool == &job->previewTool) pictureTool = nullptr;
        // The dialogs the preview hid close now, as an import closes them; one opened since stays.
        if (Form3 && !Form3->isVisible()) Form3->close();
        if (Form2 && !Form2->isVisible()) Form2->close();
        backgroundImport = nullptr;
        PictureImported(job->fileName, job->filterIndex);
        PushImportStep(std::move(job->kept), QStringLiteral("Import Image"));  // the work kept aside
        job->deleteLater();  // this runs inside a call the job received
        QGuiApplication::restoreOverrideCursor();
        doc->AnnouncePictureReplaced();
        pb1->update();
        return;
    }
    const QString error = job->error;
    CancelBackgroundImport();
    ShowException(error);
}

void TForm1::CancelBackgroundImport() {
    TBackgroundImport* job = backgroundImport;
    if (!job) return;
    job->decoder.request_stop();
    if (job->decoder.joinable()) job->decoder.join();
    job->bandTimer.stop();
    // Everything back as it was before the import.
    ReplacedWork& kept = *job->kept;
    doc->sourceImage = std::move(kept.picture);
    FreeAllLines(doc->lines);
    doc->lines = std::move(kept.lines);
    kept.lines.clear();
    doc->currentLine = kept.currentLine;
    SetMode(job->mode);
    doc->calibration = kept.calibration;
    doc->imageFileName = kept.imageFileName;
    dialogFolder = kept.dialogFolder;
    setWindowTitle(kept.caption);
    view = kept.view;
    // A tool that had the pointer may have gone meanwhile; its owner takes the pointer again.
    if (pictureTool == &job->previewTool) pictureTool = nullptr;
    if (Form2 && job->scaleDialogShown) Form2->show();
    if (Form3 && job->dataDialogShown) Form3->show();
    backgroundImport = nullptr;
    if (undoAction) undoAction->setEnabled(doc->undoStack->canUndo());
    if (redoAction) redoAction->setEnabled(doc->undoStack->canRedo());
    job->deleteLater();
    QGuiApplication::restoreOverrideCursor();
    doc->AnnouncePictureReplaced();  // the scene, the data dialog and the selection show it again
    if (!doc->sourceImage) ClearPictureArea();
    pb1->update();
}

// ================================================================ taking back an import
// The undo step of an import, and what it swaps in and out of the main window.
//
// Bound: the undo stack holds the work of at most one earlier picture. An import made while another
// import can still be taken back first drops every step, so taking back reaches over one import only
// and the memory held is at most one picture with its lines.

namespace {

class ImportStep : public QUndoCommand {
public:
    ImportStep(TForm1& form, std::unique_ptr<ReplacedWork> replaced, const QString& text)
        : QUndoCommand(text), form_(form), other_(std::move(replaced)) {}

    // The import itself was done before the step was pushed; later redos swap again.
    void redo() override {
        if (done_) form_.SwapWork(*other_);
        done_ = true;
    }
    void undo() override { form_.SwapWork(*other_); }

private:
    TForm1& form_;
    std::unique_ptr<ReplacedWork> other_;  // the work that is not shown now
    bool done_ = false;
};

}  // namespace

std::unique_ptr<ReplacedWork> TForm1::TakeWork() {
    auto work = std::make_unique<ReplacedWork>();
    work->picture = std::move(doc->sourceImage);
    work->lines = std::move(doc->lines);
    doc->lines.clear();
    work->currentLine = std::exchange(doc->currentLine, nullptr);
    work->calibration = doc->calibration;
    work->imageFileName = doc->imageFileName;
    work->dialogFolder = dialogFolder;
    work->caption = windowTitle();
    work->view = view;
    work->source = CurrentPictureSource();  // the window's own stays until the new picture sets it
    return work;
}

void TForm1::SwapWork(ReplacedWork& work) {
    // As an import does: the dialogs close and no mode stays on.
    if (Form3) Form3->close();
    if (Form2) Form2->close();
    SetMode(pmNone);
    std::swap(doc->sourceImage, work.picture);
    std::swap(doc->lines, work.lines);
    std::swap(doc->currentLine, work.currentLine);
    std::swap(doc->calibration, work.calibration);
    std::swap(doc->imageFileName, work.imageFileName);
    std::swap(dialogFolder, work.dialogFolder);
    std::swap(view, work.view);
    SwapPictureSource(work.source);
    const QString shown = windowTitle();
    setWindowTitle(work.caption);
    work.caption = shown;
    doc->AnnouncePictureReplaced();  // forgets the selection, redraws the scene
    if (!doc->sourceImage) ClearPictureArea();
    UpdateProjectTitle();
    pb1->update();
}

void TForm1::PushImportStep(std::unique_ptr<ReplacedWork> replaced, const QString& text) {
    bool earlierImport = false;
    for (int i = 0; i < doc->undoStack->index(); ++i)
        if (dynamic_cast<const ImportStep*>(doc->undoStack->command(i))) earlierImport = true;
    // Nothing to go back to without an earlier picture; steps of another picture than the replaced one
    // cannot be taken back either.
    if (!replaced || !replaced->picture || earlierImport) doc->undoStack->clear();
    if (replaced && replaced->picture) doc->undoStack->push(new ImportStep(*this, std::move(replaced), text));
    doc->undoStack->setClean();  // a picture just imported is no unsaved work
    if (undoAction) undoAction->setEnabled(doc->undoStack->canUndo());
    if (redoAction) redoAction->setEnabled(doc->undoStack->canRedo());
}
