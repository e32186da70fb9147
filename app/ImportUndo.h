// Taking back an import: the work a new picture replaced is kept by the import's undo step, so Ctrl+Z
// brings back the earlier picture with its lines, reference points, view, title and project file.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"
#include "core/ViewGeometry.h"
#include "document/Document.h"
#include "document/ProjectFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

// Everything an import replaces.
struct ReplacedWork {
    std::unique_ptr<QImage> picture;
    LineList lines;
    DataPointList* currentLine = nullptr;
    Calibration calibration;
    QByteArray imageFileName;
    QString dialogFolder;
    QString caption;
    ViewGeometry view;
    PictureSource source;

    ReplacedWork() = default;
    ReplacedWork(const ReplacedWork&) = delete;
    ReplacedWork& operator=(const ReplacedWork&) = delete;
    ~ReplacedWork() { FreeAllLines(lines); }
};
