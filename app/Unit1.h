// The main window: shows the work of its Document (document/Document.h), and the commands, import and
// pointer handling.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"
#include "core/PickMode.h"
#include "core/ViewGeometry.h"
#include "dialogs/PictureArea.h"
#include "document/Document.h"
#include "output/SceneLayers.h"

#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>

#include <memory>
#include <vector>

namespace Ui {
class TForm1;
}
class QLabel;
class QLockFile;
class QToolButton;
class QFrame;
class TSceneView;
class TCrosshairLayer;
class QUndoStack;
class TPictureTool;
class Document;
struct AxesProposal;
struct ReplacedWork;
struct PictureSource;

// TShiftState bits that the pointer handlers look at.
enum ShiftFlag : unsigned { ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2, ssLeft = 1u << 3,
                            ssRight = 1u << 4, ssMiddle = 1u << 5, ssDouble = 1u << 6 };
using TShiftState = unsigned;

class TForm1 : public QMainWindow, public TPictureArea {
    Q_OBJECT

public:
    static const QString kCaption;  // "Plotsnare (by Orvel) (20151029)"
    static const QString kOpenFilter, kImageFilter, kCsvFilter;

    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // The work: picture, calibration, lines, current line and the history of changes.
    Document& document() const override { return *doc; }
    // The picture area as the dialogs that work on the picture see it (dialogs/PictureArea.h).
    const TRect& ImageRect() const override { return view.imageRect; }
    QWidget* PointerLayer() const override;
    TPictureTool* PictureTool() const override { return pictureTool; }
    void SetPictureTool(TPictureTool* tool) override { pictureTool = tool; }
    QPoint PointerPixel() const override { return QPoint(mouseX, mouseY); }
    void PanViewBy(int dx, int dy) override;

    // ---- the view's state ----
    // A drag of the view is under way (app/PointerTools.h).
    bool Panning() const;
    ViewGeometry view;  // imageRect and zoom
    PickMode mode = pmNone;
    // Sets mode and announces it (modeChanged), so the guide line and the mode buttons follow.
    void SetMode(PickMode next);
    // The status panel after the design's three that says what the pointer does now (app/GuideLine.h).
    class GuideLine* guide = nullptr;
    int mouseX = 0, mouseY = 0;
    // Folder every file dialog starts in: the user's Pictures (or home) folder, then that of the last
    // imported picture.
    QString dialogFolder;
    static QString FirstDialogFolder();  // app/ImportFolders.cpp
    // The open dialog's last type entry, "All pictures", lets the file's first bytes choose the decoder;
    // the others name theirs. The entry and the folder chosen last are remembered.
    static constexpr int kAllPicturesEntry = 4;
    static int FirstImportEntry();
    static void RememberImportChoice(const QString& fileName, int entry);
    // The decoder (1 JPEG, 2 BMP, 3 PNG) for a file chosen with a type entry; throws for "All pictures"
    // when the file is none of the three.
    static int DecoderForEntry(const QString& fileName, int entry);
    // The folder the export dialogs start in: that of the last export while it exists (remembered from
    // one run to the next), else dialogFolder.
    QString ExportFolder() const;
    static void RememberExportFolder(const QString& folder);
    // "1 point", "12 points": every point of every line, as the exports write them.
    QString PointCountText() const;

    bool PictureLoaded() const;
    // The decimal separator of the user's regional settings.
    static QChar DecimalSeparator();

    // ---- operations ----
    void RedrawImage();
    void FitToWindow();
    // Focus the main window so keys (Ctrl+Z) reach it.
    void FocusMainWindow() override;
    // Imports a picture file with the decoder of the filter entry (1 JPEG, 2 BMP, other PNG); used by
    // btn1Click after the open dialog, and by tests and tools. Throws on failure, leaving everything as
    // it was.
    void ImportPicture(const QString& fileName, int filterIndex);
    // ---- picture import (app/PictureImport.cpp) ----
    // Makes a decoded picture the new picture: closes the dialogs, takes out every line and the reference
    // points, fits the view and sets the caption and folders from fileName. Every way of bringing in a
    // picture ends here. Returns the replaced work: the caller keeps it in an undo step
    // (PushImportStep) or clears the undo stack and drops it.
    std::unique_ptr<ReplacedWork> InstallPicture(QImage picture, const QString& fileName);
    // What Import Image does after its dialog: a JPEG of previewMinPixels or more shows a preview at
    // once (libjpeg's scaled decoding) and is decoded on another thread; the picture replaces the
    // preview in the same place, or, when it fails, everything is put back as it was and the error
    // shown. A large PNG or BMP is shown band by band (below); other pictures are imported by
    // ImportPicture. A second import cancels the first.
    void ImportPictureInBackground(const QString& fileName, int filterIndex);
    static long long previewMinPixels;
    // A PNG or BMP of previewMinPixels or more decodes on another thread too, and is shown band by band
    // as its rows arrive: the picture area is brought up to date every bandRefreshMs milliseconds.
    static int bandRefreshMs;
    void ShowDecodedBands();
    bool ImportInProgress() const;  // a preview is shown, the picture is being decoded
    // Stops the decoding and puts back what was there before the import; nothing while none runs.
    void CancelBackgroundImport();
    void FinishBackgroundImport();  // called when the decoding thread is done
    class TBackgroundImport* backgroundImport = nullptr;
    // ---- taking back an import (app/PictureImport.cpp) ----
    // Moves the shown work (picture, lines, calibration, view, title, project file) out of the window.
    std::unique_ptr<ReplacedWork> TakeWork();
    // Shows the kept work and keeps the shown one in its place; undo and redo of an import.
    void SwapWork(ReplacedWork& work);
    // After an import put its picture in: the undo step that holds the replaced work (see the bound there).
    void PushImportStep(std::unique_ptr<ReplacedWork> replaced, const QString& text);
    // Where the shown picture came from, as a project keeps it (app/ProjectCommands.cpp).
    PictureSource CurrentPictureSource() const;
    void SwapPictureSource(PictureSource& source);
    // Fills the data dialog's grid from the current line, when the dialog exists.
    void RefreshGrid();

    // ---- changes the user can take back (app/MenuCommands.cpp) ----
    // Every change to lines, points and calibration goes through the document's steps, so the undo
    // stack and the unsaved-work state see it. The scene follows the document's announcements (the data
    // dialog, the selection and the magnifier follow them themselves).
    void FollowDocument();
    // Undo, redo, nudge, delete and the magnifier's key; true when the key was used.
    bool EditKeyDown(int key, TShiftState shift);
    // Moves the selected points (in capture mode with none selected: the last point of the current line)
    // by (dx, dy) logical pixels of the view, as a nudge step.
    bool NudgeKey(double dx, double dy);
    // The Edit and View menu entries and their toolbar buttons.
    void WireEditing();
    class QToolButton* AddToolbarToggle(class QAction* action);
    class QAction* undoAction = nullptr;
    class QAction* redoAction = nullptr;
    class TSelectTool* selectTool = nullptr;
    class TErrorBarTool* errorBarTool = nullptr;
    class TMagnifier* magnifier = nullptr;

    // ---- mnemonics, shortcuts from every window, zoom items, Tools menu (app/DesktopHabits.cpp) ----
    void WireDesktopHabits();
    void ZoomInAtCentre();   // View > Zoom In (Ctrl++): about the centre of the picture area
    void ZoomOutAtCentre();  // View > Zoom Out (Ctrl+-)
    class QMenu* toolsMenu = nullptr;
    class CalibrateByClicking* calibrateByClicking = nullptr;  // Tools > Calibrate by Clicking (a child)
    class WindowsBeside* windowsBeside = nullptr;  // View > Windows Beside the Picture (a child)
    // The window's keys pressed in the scale, data or extract window (Ctrl+Z, Ctrl+Y, M); true when used.
    bool OwnWindowKeyDown(const QWidget* focus, const class QKeyEvent* event);

    // ---- calibration tools (app/MenuCommands.cpp) ----
    void WireCalibrationCommands();  // View > Calibration Grid
    // The calibration grid over a composed scene (the canvas's size) while View > Calibration Grid is on.
    void DrawCalibrationGridOverlay(QImage& scene);
    bool calibrationGridShown = false;

    // ---- Detect Axes (app/MenuCommands.cpp) ----
    void WireAxisCommands();  // Edit > Detect Axes and its toolbar button
    void DetectAxesClick();   // opens the scale dialog and starts the detection there
    // The proposal drawn over the picture (the axis lines through the ticks used, the ticks and their
    // values) until another is shown or null is given.
    void ShowAxesProposal(std::shared_ptr<const AxesProposal> proposal);
    void DrawAxesProposalOverlay(QImage& scene);
    std::shared_ptr<const AxesProposal> shownAxesProposal;

    // The tool that has the pointer on the picture for now (app/PictureTool.h); null: the tool of the
    // mode (below). Its owner sets it and clears it again before the tool goes away.
    TPictureTool* pictureTool = nullptr;
    // What a left press does in the current mode (app/PointerTools.h); null in pmNone.
    TPictureTool* ModeTool() const;

    // ---- project files, unsaved work, recovery, pictures from outside (app/ProjectCommands.cpp) ----
    class ProjectSession* session = nullptr;  // a child object
    void WireProjectCommands();
    void OpenProjectClick();
    bool SaveProjectClick();    // false when nothing was saved (cancelled, no picture)
    bool SaveProjectAsClick();
    void PastePictureClick();
    void ImportPdfPageClick();
    // Opens a picture or a project given from outside (command line, dropped file); errors are shown.
    void OpenFile(const QString& path);
    // Throw with the reason, leaving everything as it was.
    void OpenProject(const QString& path);
    void SaveProject(const QString& path);
    // Asks Save / Discard / Cancel while there is unsaved work; true when the work may be replaced.
    bool MayReplaceWork();
    bool HasUnsavedWork() const;
    QString ProjectPath() const;
    QString RecoveryPath() const;
    // The import hook: the file just installed as the picture with the decoder of filterIndex.
    void PictureImported(const QString& fileName, int filterIndex);
    // A clean exit: the recovery file goes.
    void WorkClosed();
    // The outcome of a recovery write (empty: written); the first failure after a good write is told.
    void RecoveryWritten(const QString& error);
    // Writes the recovery file now and waits for it.
    void FlushRecoveryFile();
    struct Project CurrentProject() const;
    // The same into an earlier snapshot, reusing its buffers.
    void SnapshotProject(struct Project& into) const;

    // ---- tables and copying points (app/MenuCommands.cpp) ----
    void WireTableCommands();
    void ExportTable1Click();  // File > Export Table…
    void CopyPoints1Click();   // Edit > Copy Points
    // The copy key where points have the focus (the data dialog's grid, the picture): Copy Points.
    bool CopyKeyDown(QObject* watched, class QKeyEvent* event);
    // The points Copy Points takes: those selected in the data dialog's grid, else the current line's.
    std::vector<const DataPoint*> PointsToCopy() const;

    // ---- automatic extraction (app/MenuCommands.cpp) ----
    void WireExtractCommands();  // Edit > Extract… and its toolbar button
    void ExtractClick();         // opens the Extract dialog; needs a picture and a current line

    // ---- the composed scene and its canvas ----
    // The scene in device pixels (SceneScale() per logical pixel of the view), device pixel ratio 1.
    const QImage& SceneCanvas() const { return canvas; }

    // ---- the layered scene (app/LayeredScene.cpp) ----
    // RedrawImage() recomposes everything and is always right. After a change that only appends or takes
    // back points, these cheaper entries leave the same pixels at a cost that does not grow with the
    // number of points:
    //  - PointsAdded(line, first): after points were appended to `line`, `first` being the index of the
    //    first new one (a capture click, the redo of one); draws only the new segments and markers.
    //  - LastPointsRemoved(line): after points were removed from the end of `line` (the undo of a
    //    capture); puts back the pixels they covered when PointsAdded drew them and nothing was
    //    recomposed since, and recomposes otherwise.
    // Under a later line, or in a dashed or dotted pen, the area of the new points is composed again
    // (RecomposeArea). Both fall back to RedrawImage() where a shortcut would differ from it (the
    // calibration grid shown).
    // A full composition of the scene as it stands, on an image of its own (canvas untouched): what the
    // canvas must show.
    QImage SceneComposedAfresh();
    void PointsAdded(const DataPointList* line, int first);
    void LastPointsRemoved(const DataPointList* line);
    // Before and after points of a line change place: the scene redraws the area they left and the one
    // they went to, or everything when that would not give the pixels of a full composition.
    void PointsMoving(const DataPointList* line, const std::vector<int>& indices);
    void PointsMoved(const DataPointList* line, const std::vector<int>& indices);
    // The area of the canvas composed again alone, as a full composition gives it.
    void RecomposeArea(const QRect& area);
    // Device pixels per logical pixel of the picture area, imageRect in device pixels (what the canvas
    // is drawn with), and the canvas size.
    qreal SceneScale() const;
    TRect DeviceImageRect() const;
    QSize SceneDeviceSize() const;
    // The pointer position as the widget reported it (logical pixels, unrounded); mouseX and mouseY are
    // its truncation. A click resolves to the device pixel under it.
    QPointF pointerPos;
    QPoint PointerDevicePixel() const;
    bool PointerOnPicture() const override;
    RelPoint PointerRelative() const override;
    TSceneView* img1 = nullptr;
    TCrosshairLayer* pb1 = nullptr;

    // ---- handlers ----
    void btn1Click();                        // Import Image
    void btn7Click();                        // Export Single Result File
    void ExportMultipleResultFiles1Click();  // Export Multiple Result Files
    void btn8Click();                        // Save Image / Export Image
    void btn2Click();                        // Zoom in
    void btn3Click();                        // Zoom out
    void btn4Click();                        // Fit to window
    void btn5Click();                        // Set the Scale (opens the scale dialog)
    void btn6Click();                        // Point Capture Mode (opens the data dialog)
    void Exit2Click();
    void About1Click();
    void rzfldsts2Click();
    void rzfldsts2MouseMove();
    void rzfldsts2MouseLeave();
    // A wheel turn anywhere over the window, in eighths of a degree (120 a notch).
    void MouseWheel(int angleDelta);
    void FormMouseWheelUp();
    void FormMouseWheelDown();
    void FormResize();
    void FormKeyDown(int key, TShiftState shift);
    void img1MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y);
    void img1MouseMove(TShiftState shift, int x, int y);
    void img1MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y);
    void img1MouseLeave();
    void img1Click();
    void DrawCursor(class QPainter& painter);

signals:
    void modeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(class QWheelEvent* event) override;
    void closeEvent(class QCloseEvent* event) override;

private:
    // The picture layer, then the overlay, onto canvas (app/LayeredScene.cpp).
    void ComposeLayers();
    void ComposeInto(QImage& scene);  // the same onto an image of the canvas's size
    QRect LogicalArea(const QRect& deviceArea) const;
    PictureLayer pictureLayer;
    DrawnPointsUndo drawnPoints;
    QRect movingArea;          // where the points being moved were drawn, from PointsMoving
    bool movingNoted = false;  // movingArea is there for the next PointsMoved
    QImage repairCanvas;       // an area of the scene composed again, on a canvas of the scene's size

    // The toolbar's groove, the status bar's borders and the link panel's pointer handling
    // (app/Unit1.cpp).
    void SetUpWindowFrame();
    void BuildToolbarIcons();
    void WireCommands();
    void ClearPictureArea();
    // app/ProjectCommands.cpp
    void InstallProject(struct OpenedProject opened, const QString& path);
    void InstallOutsidePicture(QImage picture, const QString& name, const QString& shownName,
                               const QString& stepName);
    void UpdateProjectTitle();
    void RememberRecentProject(const QString& path);
    void FillRecentProjects();
    void WriteRecoveryFile();
    void OfferRecovery();
    void OfferLeftover(const QString& path, std::unique_ptr<QLockFile> claim);
    // The work is saved or discarded: no recovery file offers it.
    void WorkIsSafe();
    void DropRestoredLeftover();

    std::unique_ptr<Ui::TForm1> ui;
    Document* doc = nullptr;  // a child object, made first
    // The pointer handlers' arguments as the event the tools take.
    QMouseEvent PointerEvent(QEvent::Type type, Qt::MouseButton button, TShiftState shift) const;
    std::unique_ptr<class TPanTool> panTool;
    std::vector<std::unique_ptr<TPictureTool>> modeTools;  // indexed by PickMode
    QImage canvas;  // img1's bitmap: the composed scene, the size of img1
    int wheelRemainder = 0;
    int openFilterIndex = 1;  // the open dialog's filter entry, kept from one import (and run) to the next
};

// The one main window; set at start-up, lives until the program ends.
extern QPointer<TForm1> Form1;
