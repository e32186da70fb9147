#pragma once

#include <cstdint>

// What a left press on the picture does.
enum PickMode : std::int32_t { pmNone, pmXmin, pmXmax, pmYmin, pmYmax, pmCapture };
