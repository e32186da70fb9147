// Polar charts: the centre, a point at a known radius and a point on the zero-angle direction turn a
// place on the picture into a radius r and an angle theta, and back.
#pragma once

#include "core/Data.h"

#include <cstdint>

enum class AngleUnit : std::uint8_t { Degrees, Radians };
// As the angle grows on the picture (its rows run downwards, so counter-clockwise is as a person sees
// it on the screen).
enum class AngleDirection : std::uint8_t { CounterClockwise, Clockwise };
enum class RadiusScale : std::uint8_t { Linear, Log10 };

struct PolarCalibration {
    bool centreSet = false, radiusSet = false, zeroSet = false;
    RelPoint centre, radiusRef, zeroRef;
    // r at radiusRef, and r at the centre (0 on most charts; a dB chart's inner value, or on a log
    // radius the value the centre stands for, which must be above 0 like radiusValue).
    double radiusValue = 1, innerRadius = 0;
    AngleUnit unit = AngleUnit::Degrees;
    AngleDirection direction = AngleDirection::CounterClockwise;
    RadiusScale radiusScale = RadiusScale::Linear;

    bool Complete() const { return centreSet && radiusSet && zeroSet; }
    friend bool operator==(const PolarCalibration&, const PolarCalibration&) = default;
};

enum class PolarProblem {
    None,
    NotComplete,          // a point is not picked yet
    RadiusPointAtCentre,  // the known-radius point is the centre
    ZeroPointAtCentre,    // the zero-angle point is the centre
    RadiusValues,         // radiusValue equals innerRadius, or on a log radius either is not above 0
};

PolarProblem CheckPolarCalibration(const PolarCalibration& calibration);

// A polar calibration prepared for many conversions on a picture of width x height pixels (relative
// positions are fractions of the picture's sides, distances and angles are taken in pixels).
// theta comes out in [0, 360) degrees or [0, 2 pi) radians; a calibration with a problem gives NaN.
class PolarMap {
public:
    PolarMap(const PolarCalibration& calibration, int width, int height);

    void ToPolar(double relX, double relY, double& r, double& theta) const;
    // False (rel untouched) where there is no place: a calibration with a problem, a value that is not
    // finite, a radius below the centre's (or not above 0 on a log radius).
    bool ToImage(double r, double theta, RelPoint& rel) const;
    // The chart's own x and y of (r, theta): r cos theta, r sin theta, theta counted in the chart's
    // direction from its zero direction.
    void ToCartesian(double r, double theta, double& x, double& y) const;

    bool Converts() const { return ok_; }

    // Sets x to r and y to theta of every point of every line from its relX, relY (NaN for both when
    // the calibration does not convert).
    void RecalculatePoints(const LineList& lines) const;

private:
    template <bool kLog, bool kDegrees>
    void Convert(double relX, double relY, double& r, double& theta) const;
    template <bool kLog, bool kDegrees>
    void ConvertLines(const LineList& lines) const;

    PolarCalibration c_;
    bool ok_ = false, log_ = false;
    double w_ = 1, h_ = 1;
    double cx_ = 0, cy_ = 0;        // the centre in pixels
    double zeroAngle_ = 0;          // of the zero direction on the screen, counter-clockwise, radians
    double sign_ = 1;               // +1 counter-clockwise, -1 clockwise
    double r0_ = 0, perPixel_ = 0;  // radius units (log10 on a log radius) at the centre and per pixel
    double toUnit_ = 1;             // radians to the chart's angle unit
};
