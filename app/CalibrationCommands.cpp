// View > Calibration Grid in the main window.
#include "app/Unit1.h"
#include "output/CalibrationGrid.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QMenu>
#include <QSettings>

namespace {
// Turns a perspective pick into an undo step through ApplyCalibration, and keeps the grid's on/off
// flag in the settings, outside the undo stack. The overlay reads that flag each time the scene is
// composed.
const QString kGridKey = QStringLiteral("View/CalibrationGrid");
}

void TForm1::WireCalibrationCommands() {
    auto* grid = new QAction(QStringLiteral("Calibration Grid"), this);
    grid->setObjectName(QStringLiteral("CalibrationGrid1"));
    grid->setCheckable(true);
    calibrationGridShown = QSettings().value(kGridKey, false).toBool();
    grid->setChecked(calibrationGridShown);
    ui->mnuView->addAction(grid);
    // Connected after setChecked, so restoring the saved state neither writes the settings nor
    // redraws.
    connect(grid, &QAction::toggled, this, [this](bool on) {
        calibrationGridShown = on;
        QSettings().setValue(kGridKey, on);
        RedrawImage();
    });
}

void TForm1::DrawCalibrationGridOverlay(QImage& scene) {
    if (calibrationGridShown && PictureLoaded())
        DrawCalibrationGrid(scene, DeviceImageRect(), doc->calibration, DecimalSeparator());
}
