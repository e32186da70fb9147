// The work: the picture and where it came from, the calibration, the lines and the current line, and the
// history of changes. One owner for all of it; every change goes through it (mostly as an undo step of
// edit/), and it announces each change with a signal, so the views follow it without being called.
//
// The fields keep the names the rest of the program has always used for them. Read them freely; change
// them only through the methods below (a step, or one of the "without a step" changes followed by its
// announcement), so every view hears of it.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"
#include "document/ProjectFile.h"
#include "edit/EditTarget.h"
#include "extract/SearchMask.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

struct OpenedProject;
struct Project;

// Where the picture came from, as a project keeps it.
struct PictureSource {
    QByteArray bytes;  // the picture file as imported; empty: stored as PNG from the pixels
    PictureType type = PictureType::Png;
    QString originalPath;  // empty for a pasted or rendered picture
    QString projectPath;   // the project file the work was opened from or saved as last; empty: none
};
class QUndoCommand;
class QUndoStack;

class Document : public QObject, public EditTarget {
    Q_OBJECT

public:
    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    // ---- the work ----
    std::unique_ptr<QImage> sourceImage;  // the imported picture; null until the first import
    QByteArray imageFileName;             // full path of the picture in the locale's 8-bit encoding
    PictureSource source;
    Calibration calibration;
    LineList lines;
    DataPointList* currentLine = nullptr;
    // Where Extract may search, painted with its brush and eraser (picture pixels); empty: no mask.
    SearchMask extractMask;
    // The extractions captured into the lines, each with its settings, and how the calibration was made:
    // what a batch run repeats on other pictures.
    std::vector<ExtractionRecipe> recipes;
    CalibrationMethod calibrationMethod = CalibrationMethod::Manual;
    // The history of steps; clean while the work is as last saved (or as just imported).
    QUndoStack* const undoStack;

    bool PictureLoaded() const { return sourceImage != nullptr; }
    int CurrentLineIndex() const { return LineIndex(lines, currentLine); }

    // ---- changes as steps ----
    // Does the step and keeps it in the history.
    void Push(QUndoCommand* step);
    // A click in capture mode: one point at rel appended to the current line; nothing without one.
    void CapturePoint(RelPoint rel);
    // Points appended to the current line as one step; nothing without a current line.
    void AddPoints(const std::vector<RelPoint>& points, const QString& stepName);
    // Points found by an extraction appended to the current line, and the extraction's recipe kept, as
    // one step (undoing it forgets the recipe too); nothing without a current line or points. The recipe's
    // line is set to the current line's name.
    void AddExtractedPoints(const std::vector<RelPoint>& points, ExtractionRecipe recipe,
                            const QString& stepName);
    // The calibration replaced as one step, every point converted again; calibrationMethod becomes
    // method (kept beside the history: undoing the step leaves it).
    void ApplyCalibration(const Calibration& next, const QString& stepName,
                          CalibrationMethod method = CalibrationMethod::Manual);
    // The line at index (-1: none) becomes the current line, as one step; nothing when it already is.
    void ChooseLine(int index, const QString& stepName);
    // Extract's search mask replaced, as one step; nothing when it is the same.
    void SetExtractMask(const SearchMask& next, const QString& stepName);

    // ---- changes without a step ----
    // The current line set and announced (opening the data dialog makes the first line current).
    void ChangeCurrentLine(DataPointList* line);
    // After the picture was replaced in the fields, and with it possibly the lines, the current line and
    // the calibration (an import, a project opened, an import taken back, the full picture in place of
    // its preview): tells every view to show the work afresh.
    void AnnouncePictureReplaced();
    // The work of a project in place of the document's: its picture (named pictureName) and where it came
    // from, calibration, lines (every point converted again) and current line; the history starts anew,
    // clean. Announced as a new picture. The project's own path is the caller's to set.
    void LoadProject(OpenedProject opened, const QString& pictureName);
    // The work as a project keeps it: the picture's size and original path, the calibration, the lines
    // and the current line (the picture's bytes are the caller's). Reuses the buffers of into.
    void SnapshotWork(Project& into) const;
    // Every point converted again with the calibration as it stands (no announcement).
    void RecalculatePoints();
    // Frees the picture and every line.
    void Clear();

    // ---- EditTarget: what the steps change, announced as the signals below ----
    LineList& Lines() override { return lines; }
    DataPointList* CurrentLine() override { return currentLine; }
    void SetCurrentLine(DataPointList* line) override { currentLine = line; }
    Calibration& CurrentCalibration() override { return calibration; }
    void PointsAppended(DataPointList& line, int count) override;
    void PointsRemovedFromEnd(DataPointList& line, int count) override;
    void PointsMoving(DataPointList& line, const std::vector<int>& indices) override;
    void PointsMoved(DataPointList& line, const std::vector<int>& indices) override;
    void PointsReplaced(DataPointList& line) override;
    void LinesChanged() override;
    void LineAdded(int index) override;
    void LineRemoved(int index) override;
    void LineRestyled(int index) override;
    void CurrentLineChosen() override;
    void CalibrationChanged() override;

signals:
    void pictureReplaced();
    void calibrationChanged();  // every point was converted again
    void lineAdded(int index);
    void lineRemoved(int index);
    void lineRestyled(int index);  // renamed, or another pen
    // Follows the line signal of a step that also changed the current line.
    void currentLineChanged();
    void extractMaskChanged();
    // `count` points were appended to `line`, the first new one at index `first`.
    void pointsAppended(const DataPointList* line, int first, int count);
    // `count` points were taken from the end of `line`.
    void pointsRemovedFromEnd(const DataPointList* line, int count);
    // The points at these indices (ascending) are about to change place; pointsMoved follows.
    void pointsMoving(const DataPointList* line, const std::vector<int>& indices);
    void pointsMoved(const DataPointList* line, const std::vector<int>& indices);
    // Points were inserted or removed anywhere in `line`.
    void pointsReplaced(const DataPointList* line);
    void cleanChanged(bool clean);
    // A step was done, undone or redone, or the history was cleared.
    void historyChanged();

private:
    void NoteCurrentLine();  // currentLineChanged when it differs from the one last announced

    const DataPointList* announcedCurrent_ = nullptr;
};
