#pragma once
// The printer filtration that prints a film's middle grey grey on a paper,
// and the spectral steps of that print simulation.

#include "film/FilmPack.h"
#include "film/SpectralLight.h"

#include <utility>
#include <vector>

// Separable bicubic (Mitchell-Netravali, B = C = 1/3) look-up of a tcLut.
Float3 sampleTcLut(const std::vector<float> &table, int size, float u, float v);
// Scene colour -> chromaticity look-up for the layer exposures (pulled into
// the chromaticity triangle for black-and-white films).
Float3 tcLutExposure(const std::vector<float> &table, const FilmStock &film, const Float3 &xyz);
std::vector<float> negativeDensityOf(FilmPack &pack, const FilmStock &film, const Float3 &rgb, float ev,
                                     float gain, const LensFilter *filter);
std::pair<float, float> printColourError(FilmPack &pack, const FilmStock &film, const FilmStock &paper,
                                         const std::vector<float> &negative, const Float3 &filtration);
Float3 solveNeutralFilter(FilmPack &pack, const FilmStock &film, const FilmStock &paper);
Float3 neutralFilterFor(FilmPack &pack, const FilmStock &film, const FilmStock &paper);
