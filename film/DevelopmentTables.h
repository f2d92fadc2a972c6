#pragma once
// Development tables of a negative: the layered density model, the DIR
// coupler inhibition matrix, curves resampled for the GPU, the curves
// corrected for inhibition, and the edge-effect scale.

#include "film/FilmStock.h"
#include "film/SpectralLight.h"
#include "platform/Matrix3.h"

#include <array>
#include <vector>

// Interleaved triples over their own rising log exposure axis.
struct FineCurves {
    std::vector<float> curves;
    std::vector<float> logE;
};

float layeredDensity(const CurveModel &model, int channel, float logE, float gamma, bool positive);
// K[k][c], row by row of k: how much the density of layer k holds back the
// exposure of channel c.
MatrixRows<float> couplerMatrix(const DirCouplers &couplers, float amount);
FineCurves resampleCurves(const std::vector<float> &curves, const std::vector<float> &logE, int steps);
std::vector<float> couplerCorrectedCurves(const FineCurves &fine, const MatrixRows<float> &k,
                                          const Float3 &range, bool positive);
std::vector<float> edgeEffectScale(const FineCurves &fine, const MatrixRows<float> &k, float referenceLogE);
