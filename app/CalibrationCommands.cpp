// The calibration's tools in the main window: picking the perspective points and View > Calibration Grid.
#include "app/Unit1.h"
#include "output/CalibrationGrid.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QMenu>
#include <QSettings>

namespace {
const QString kGridKey = QStringLiteral("View/CalibrationGrid");
}

void TForm1::WireCalibrationCommands() {
    auto* grid = new QAction(QStringLiteral("Calibration Grid"), this);
    grid->setObjectName(QStringLiteral("CalibrationGrid1"));
    grid->setCheckable(true);
    calibrationGridShown = QSettings().value(kGridKey, false).toBool();
    grid->setChecked(calibrationGridShown);
    ui->mnuView->addAction(grid);
    connect(grid, &QAction::toggled, this, [this](bool on) {
        calibrationGridShown = on;
        QSettings().setValue(kGridKey, on);
        RedrawImage();
    });
}

bool TForm1::PickPerspectivePoint() {
    const int index = PerspectivePickIndex(mode);
    if (index < 0) return false;
    if (!PointerOnPicture()) return true;
    Calibration next = doc->calibration;
    next.perspectivePoints[std::size_t(index)].ref = PointerRelative();  // the device pixel under the pointer
    next.perspectivePoints[std::size_t(index)].set = true;
    doc->ApplyCalibration(next, QStringLiteral("Pick Point %1").arg(index + 1));
    return true;
}

void TForm1::DrawCalibrationGridOverlay(QImage& scene) {
    if (calibrationGridShown && PictureLoaded())
        DrawCalibrationGrid(scene, DeviceImageRect(), doc->calibration, DecimalSeparator());
}
