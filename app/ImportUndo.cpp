// The undo step of an import, and what it swaps in and out of the main window.
//
// Bound: the undo stack holds the work of at most one earlier picture. An import made while another
// import can still be taken back first drops every step, so taking back reaches over one import only
// and the memory held is at most one picture with its lines.
#include "app/ImportUndo.h"

#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/Scale.h"
#include "document/Document.h"

#include <QAction>
#include <QUndoCommand>
#include <QUndoStack>

#include <utility>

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
    mode = pmNone;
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
