#pragma once

#include <cstdint>

// What a left press on the picture does. pmPerspective1..4 pick the four points of the perspective
// calibration, in order.
enum PickMode : std::int32_t {
    pmNone,
    pmXmin,
    pmXmax,
    pmYmin,
    pmYmax,
    pmCapture,
    pmPerspective1,
    pmPerspective2,
    pmPerspective3,
    pmPerspective4
};

// The index 0..3 of the perspective point a pick mode picks, or -1.
constexpr int PerspectivePickIndex(PickMode mode) {
    return mode >= pmPerspective1 && mode <= pmPerspective4 ? mode - pmPerspective1 : -1;
}
