// The main window: owns every piece of digitizing state, and the commands, import and pointer handling.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"
#include "core/PickMode.h"
#include "core/ViewGeometry.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <memory>

namespace Ui {
class TForm1;
}
class QLabel;
class QToolButton;
class QFrame;
class TSceneView;
class TCrosshairLayer;
class QUndoStack;
class TPictureTool;

// TShiftState bits that the pointer handlers look at.
enum ShiftFlag : unsigned { ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2, ssLeft = 1u << 3,
                            ssRight = 1u << 4, ssMiddle = 1u << 5, ssDouble = 1u << 6 };
using TShiftState = unsigned;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    static const QString kCaption;  // "Plotsnare (by Orvel) (20151029)"
    static const QString kOpenFilter, kImageFilter, kCsvFilter;

    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // ---- state (read and written by the dialogs through Form1) ----
    std::unique_ptr<QImage> sourceImage;  // the imported picture (RGB888); null until the first import
    bool panning = false;
    ViewGeometry view;  // imageRect and zoom
    PickMode mode = pmNone;
    Calibration calibration;
    int mouseX = 0, mouseY = 0;
    int panAnchorX = 0, panAnchorY = 0;
    QByteArray imageFileName;  // full path of the picture in the locale's 8-bit encoding
    LineList lines;
    DataPointList* currentLine = nullptr;
    // Folder every file dialog starts in: the program's own, then that of the last imported picture.
    QString dialogFolder;

    bool PictureLoaded() const { return sourceImage != nullptr; }
    // The decimal separator of the user's regional settings.
    static QChar DecimalSeparator();

    // ---- operations ----
    void RedrawImage();
    void RecalculatePoints();
    void FitToWindow();
    // Focus the main window so keys (Ctrl+Z) reach it.
    void FocusMainWindow();
    // Imports a picture file with the decoder of the filter entry (1 JPEG, 2 BMP, other PNG); used by
    // btn1Click after the open dialog, and by tests and tools. Throws on failure, leaving everything as
    // it was.
    void ImportPicture(const QString& fileName, int filterIndex);
    // ---- picture import (app/PictureImport.cpp) ----
    // Makes a decoded picture the new picture: closes the dialogs, drops every line, the reference points
    // and the undo history, fits the view and sets the caption and folders from fileName. Every way of
    // bringing in a picture ends here.
    void InstallPicture(QImage picture, const QString& fileName);
    // Fills the data dialog's grid from the current line, when the dialog exists.
    void RefreshGrid();

    // ---- changes the user can take back (app/ChangeCommands.cpp) ----
    // Every change to lines, points and calibration made by the newer tools goes through these, so the
    // undo stack and the unsaved-work state see it. stepName is what Edit > Undo shows.
    QUndoStack* undoStack = nullptr;
    // Appends points (relative positions) to the current line as one step; nothing without a current line.
    void AddPoints(const std::vector<RelPoint>& points, const QString& stepName);
    // Replaces the calibration as one step: every point reconverted, scene and grid refreshed.
    void ApplyCalibration(const Calibration& next, const QString& stepName);

    // The tool that has the pointer on the picture for now (app/PictureTool.h); null: the picture's own
    // pointer handling. Its owner sets it and clears it again before the tool goes away.
    TPictureTool* pictureTool = nullptr;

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
    // Writes the recovery file now and waits for it.
    void FlushRecoveryFile();
    struct Project CurrentProject() const;

    // ---- tables and copying points (app/TableCommands.cpp) ----
    void WireTableCommands();
    void ExportTable1Click();  // File > Export Table…
    void CopyPoints1Click();   // Edit > Copy Points
    // The points Copy Points takes: those selected in the data dialog's grid, else the current line's.
    std::vector<const DataPoint*> PointsToCopy() const;

    // ---- automatic extraction (app/ExtractCommands.cpp) ----
    void WireExtractCommands();  // Edit > Extract… and its toolbar button
    void ExtractClick();         // opens the Extract dialog; needs a picture and a current line

    // ---- the composed scene and its canvas ----
    const QImage& SceneCanvas() const { return canvas; }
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(class QWheelEvent* event) override;
    void closeEvent(class QCloseEvent* event) override;

private:
    void BuildToolbarIcons();
    void WireCommands();
    void ClearPictureArea();
    // app/ProjectCommands.cpp
    void InstallProject(struct OpenedProject opened, const QString& path);
    void InstallOutsidePicture(QImage picture, const QString& name, const QString& shownName);
    void UpdateProjectTitle();
    void RememberRecentProject(const QString& path);
    void FillRecentProjects();
    void WriteRecoveryFile();
    void OfferRecovery();

    std::unique_ptr<Ui::TForm1> ui;
    QImage canvas;  // img1's bitmap: the composed scene, the size of img1
    int wheelRemainder = 0;
    int openFilterIndex = 1;  // the open dialog's filter entry, kept from one import to the next
};

// The one main window; set at start-up, lives until the program ends.
extern QPointer<TForm1> Form1;
