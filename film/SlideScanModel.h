#pragma once
// How a slide scanner reads a slide's dyes through the profile it was made
// on, and how a slide's dyes fade.

#include "film/FilmStock.h"
#include "film/Scanners.h"
#include "platform/Matrix3.h"

#include <array>

struct SlideScanModel {
    MatrixRows<float> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}; // row-major, row i = what slide dye i becomes
    std::array<float, 3> offset{};
    float floor = 0;
};

struct SlideFade {
    float cyan = 0;
    float magenta = 0;
    float yellow = 0;
};

// A[i][c] (row-major) is the density scanner channel c reads through one unit
// of dye i; b[c] the density it reads through the film base.
struct ScannerDensities {
    MatrixRows<double> a{};
    std::array<double, 3> b{};
};

ScannerDensities scannerDensities(const QString &scannerId, const FilmStock &film);
SlideScanModel slideScanModel(const SlideScanner &scanner, const FilmStock &film, const FilmStock &profile);
SlideFade slideFadeFor(const QString &stockId, double amount);
