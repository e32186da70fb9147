// Between the program's lines and a project's: copies that keep every point's relative position.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"
#include "document/ProjectFile.h"

// The lines with their pen attributes and points (relX, relY) in order.
std::vector<ProjectLine> SnapshotLines(const LineList& lines);
// The same into an earlier snapshot, whose vectors keep their memory where the lines fit in it.
void SnapshotLines(const LineList& lines, std::vector<ProjectLine>& into);

// New lines from a project's, each point converted with the calibration.
LineList BuildLines(const std::vector<ProjectLine>& lines, const Calibration& calibration);
