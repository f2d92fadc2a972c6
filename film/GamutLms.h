#pragma once
// The matrices between an output space's RGB and Oklab's cone space (LMS)
// that the gamut search works in.

#include "platform/Matrix3.h"

struct GamutLms {
    Matrix3 rgbToLms;
    Matrix3 lmsToRgb;
};

// Oklab's cone matrix is made for the CIE's tabulated D65; the pack's own D65
// white sits a little apart from it. The cone responses are scaled (von Kries)
// so that the white of xyzToRgbD65 lands on LMS (1, 1, 1): Oklab's grey axis
// then comes back as equal RGB, and near-white colours start inside the gamut.
GamutLms gamutLmsFor(const Matrix3 &xyzToRgbD65);
