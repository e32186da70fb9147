#include "document/Document.h"

#include "document/ProjectFile.h"
#include "document/ProjectLines.h"
#include "edit/LineCommands.h"
#include "edit/PointCommands.h"

#include <QUndoStack>

namespace {

// Extract's mask replaced; undo brings back the one before.
class ExtractMaskCommand : public QUndoCommand {
public:
    ExtractMaskCommand(Document& document, SearchMask next, const QString& text)
        : QUndoCommand(text), document_(document), other_(std::move(next)) {}
    void redo() override { Swap(); }
    void undo() override { Swap(); }

private:
    void Swap() {
        std::swap(document_.extractMask, other_);
        emit document_.extractMaskChanged();
    }
    Document& document_;
    SearchMask other_;
};

// Keeps a captured extraction's recipe while the step that captured it is done.
class KeepRecipeCommand : public QUndoCommand {
public:
    KeepRecipeCommand(std::vector<ExtractionRecipe>& recipes, ExtractionRecipe recipe, QUndoCommand* parent)
        : QUndoCommand(parent), recipes_(recipes), recipe_(std::move(recipe)) {}
    void redo() override { recipes_.push_back(recipe_); }
    void undo() override { recipes_.pop_back(); }

private:
    std::vector<ExtractionRecipe>& recipes_;
    ExtractionRecipe recipe_;
};

}  // namespace

Document::Document(QObject* parent) : QObject(parent), undoStack(new QUndoStack(this)) {
    connect(undoStack, &QUndoStack::cleanChanged, this, &Document::cleanChanged);
    connect(undoStack, &QUndoStack::indexChanged, this, &Document::historyChanged);
}

Document::~Document() {
    // The steps refer to the lines: they go first, and say nothing on the way.
    undoStack->disconnect(this);
    undoStack->clear();
    Clear();
}

void Document::Clear() {
    sourceImage.reset();
    source = PictureSource();
    recipes.clear();
    calibrationMethod = CalibrationMethod::Manual;
    currentLine = nullptr;
    announcedCurrent_ = nullptr;
    FreeAllLines(lines);
    extractMask = SearchMask();
}

void Document::Push(QUndoCommand* step) {
    undoStack->push(step);
}

void Document::CapturePoint(RelPoint rel) {
    if (!currentLine) return;
    // One shared text for every capture step: the steps keep a reference to it, not a copy.
    static const QString kCaptureText = QStringLiteral("Capture Point");
    undoStack->push(new CapturePointCommand(*this, CurrentLineIndex(), rel, kCaptureText));
}

void Document::AddPoints(const std::vector<RelPoint>& points, const QString& stepName) {
    if (!currentLine || points.empty()) return;
    undoStack->push(new AppendPointsCommand(*this, CurrentLineIndex(), points, stepName));
}

void Document::AddExtractedPoints(const std::vector<RelPoint>& points, ExtractionRecipe recipe,
                                  const QString& stepName) {
    if (!currentLine || points.empty()) return;
    recipe.line = currentLine->name;
    auto* step = new QUndoCommand(stepName);
    new AppendPointsCommand(*this, CurrentLineIndex(), points, stepName, step);
    new KeepRecipeCommand(recipes, std::move(recipe), step);
    undoStack->push(step);
}

void Document::ApplyCalibration(const Calibration& next, const QString& stepName, CalibrationMethod method) {
    calibrationMethod = method;
    undoStack->push(new CalibrationCommand(*this, next, stepName));
}

void Document::SetExtractMask(const SearchMask& next, const QString& stepName) {
    if (next == extractMask) return;
    undoStack->push(new ExtractMaskCommand(*this, next, stepName));
}

void Document::ChooseLine(int index, const QString& stepName) {
    if (index == CurrentLineIndex() || index >= static_cast<int>(lines.size())) return;
    undoStack->push(new ChooseLineCommand(*this, index < 0 ? -1 : index, stepName));
}

void Document::ChangeCurrentLine(DataPointList* line) {
    currentLine = line;
    NoteCurrentLine();
}

void Document::AnnouncePictureReplaced() {
    announcedCurrent_ = currentLine;
    emit pictureReplaced();
}

void Document::LoadProject(OpenedProject opened, const QString& pictureName) {
    LineList built = BuildLines(opened.project.lines, opened.project.calibration);
    undoStack->clear();  // the steps refer to the lines that go now
    Clear();
    sourceImage = std::make_unique<QImage>(std::move(opened.picture));
    imageFileName = pictureName.toLocal8Bit();
    source = PictureSource{std::move(opened.project.pictureBytes), opened.project.pictureType,
                           opened.project.originalPath, QString()};
    calibration = opened.project.calibration;
    extractMask = std::move(opened.project.extractMask);
    recipes = std::move(opened.project.recipes);
    calibrationMethod = opened.project.calibrationMethod;
    lines = std::move(built);
    const int current = opened.project.currentLine;
    currentLine = current >= 0 && current < static_cast<int>(lines.size()) ? lines[std::size_t(current)].get()
                                                                           : nullptr;
    undoStack->setClean();
    AnnouncePictureReplaced();
}

void Document::SnapshotWork(Project& into) const {
    into.width = sourceImage ? sourceImage->width() : 0;
    into.height = sourceImage ? sourceImage->height() : 0;
    into.originalPath = source.originalPath;
    into.calibration = calibration;
    SnapshotLines(lines, into.lines);
    into.currentLine = CurrentLineIndex();
    into.extractMask = extractMask;
    into.recipes = recipes;
    into.calibrationMethod = calibrationMethod;
}

void Document::RecalculatePoints() {
    ::RecalculatePoints(lines, calibration);
}

void Document::NoteCurrentLine() {
    if (announcedCurrent_ == currentLine) return;
    announcedCurrent_ = currentLine;
    emit currentLineChanged();
}

void Document::PointsAppended(DataPointList& line, int count) {
    emit pointsAppended(&line, line.PointCount() - count, count);
}

void Document::PointsRemovedFromEnd(DataPointList& line, int count) {
    emit pointsRemovedFromEnd(&line, count);
}

void Document::PointsMoving(DataPointList& line, const std::vector<int>& indices) {
    emit pointsMoving(&line, indices);
}

void Document::PointsMoved(DataPointList& line, const std::vector<int>& indices) {
    emit pointsMoved(&line, indices);
}

void Document::PointsReplaced(DataPointList& line) {
    emit pointsReplaced(&line);
}

void Document::LinesChanged() {
    // Every step tells which line it changed; this is what a change of lines as a whole looks like.
    AnnouncePictureReplaced();
}

void Document::LineAdded(int index) {
    emit lineAdded(index);
    NoteCurrentLine();
}

void Document::LineRemoved(int index) {
    emit lineRemoved(index);
    NoteCurrentLine();
}

void Document::LineRestyled(int index) {
    emit lineRestyled(index);
    NoteCurrentLine();
}

void Document::CurrentLineChosen() {
    NoteCurrentLine();
}

void Document::CalibrationChanged() {
    emit calibrationChanged();
}
