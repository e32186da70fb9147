// Picture import: the Import Image command, and installing a decoded picture as the new picture.
#include "app/Unit1.h"

#include "app/SceneWidgets.h"
#include "dialogs/DATAForm.h"
#include "dialogs/Scale.h"
#include "platform/PictureDecoder.h"
#include "platform/Prompts.h"

#include <QFileInfo>
#include <QUndoStack>

void TForm1::btn1Click() {
    if (!MayReplaceWork()) return;
    QString fileName;
    if (!CurrentPrompts().OpenFile(this, QStringLiteral("Import Image"), dialogFolder, kOpenFilter, openFilterIndex,
                                   fileName))
        return;
    ImportPicture(fileName, openFilterIndex);
}

void TForm1::ImportPicture(const QString& fileName, int filterIndex) {
    // Decode first: a file that cannot be read leaves the picture, lines, reference points, caption and
    // dialogs as they were.
    InstallPicture(DecodePicture(fileName, filterIndex), fileName);
    PictureImported(fileName, filterIndex);
}

void TForm1::InstallPicture(QImage picture, const QString& fileName) {
    imageFileName.clear();
    ClearPictureArea();
    sourceImage.reset();
    if (Form3) Form3->close();
    if (Form2) Form2->close();
    sourceImage = std::make_unique<QImage>(std::move(picture));
    setWindowTitle(kCaption + QStringLiteral(" - ") + fileName);
    dialogFolder = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    imageFileName = fileName.toLocal8Bit();
    mode = pmNone;
    currentLine = nullptr;
    // The steps to take back refer to the lines freed here.
    if (undoStack) undoStack->clear();
    FreeAllLines(lines);
    calibration.xMinSet = calibration.xMaxSet = calibration.yMinSet = calibration.yMaxSet = false;
    for (PerspectivePoint& point : calibration.perspectivePoints) point.set = false;
    view.FitToWindow(sourceImage->width(), sourceImage->height(), img1->width(), img1->height());
    RedrawImage();
    pb1->update();
}
