// Between the program's lines and a project's: copies that keep every point's relative position.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"
#include "document/ProjectFile.h"

// The lines with their pen attributes and points (relX, relY) in order.
std::vector<ProjectLine> SnapshotLines(const LineList& lines);

// New lines from a project's, each point converted with the calibration.
LineList BuildLines(const std::vector<ProjectLine>& lines, const Calibration& calibration);
