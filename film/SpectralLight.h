#pragma once
// Spectral helpers of the film setup. Every spectrum has the pack's 81
// samples; stock lists are those of FilmStock (triples wavelength-major).

#include "platform/Matrix3.h"

#include <array>
#include <vector>

using Float3 = std::array<float, 3>;

// Light through the enlarger's three dichroic filters; settings are
// densities in hundredths (c, m, y).
std::vector<float> dichroicFiltered(const std::vector<float> &light, const std::vector<float> &filters,
                                    const Float3 &filter);
std::vector<float> dyeDensitySpectrum(const Float3 &amounts, const std::vector<float> &channelDensity,
                                      const std::vector<float> &baseDensity,
                                      const std::vector<float> &spectralValid);
Float3 midGreyPrintFactor(const std::vector<float> &density, const std::vector<float> &light,
                          const std::vector<float> &paperSensitivity,
                          const std::vector<float> &spectralValid);
Float3 preflashPaperExposure(const std::vector<float> &baseDensity, const std::vector<float> &spectralValid,
                             const std::vector<float> &light, const std::vector<float> &paperSensitivity,
                             float amount);
Matrix3 cat02Adapt(const Float3 &sourceWhite, const Float3 &destinationWhite);
Float3 curveDensityAt(const std::vector<float> &densityCurves, const Float3 &logE, float start, float step,
                      const Float3 &gamma);
