#pragma once
// Rows of the development kernels (film_log, film_develop,
// film_develop_couplers) in the widest vectors the processor has. Pixels are
// RGBA floats; every pixel, the row's last partial vector included, goes
// through the same vector code.

namespace compute::develop {

// A channel-interleaved curve table read at (x * gamma[c] - first) / step,
// clamped to [0, samples - 1], by linear interpolation.
struct Curve {
    const float *values; // at least 3 * samples floats
    int samples;         // per channel, at least 1
    float gamma[3];
    float first;
    float step;
};

// log2(max(e, 0) + 1e-10) * 0.30103 per channel, alpha 1.
void logRow(const float *exposure, int width, float *out);

// The curve at each channel's log exposure, alpha 1.
void developRow(const Curve &curve, const float *logE, int width, float *out);

// The fine curve at logE - k, where k is the coupler correction, pulled
// towards the local amounts when `local` is given: k = local + keep * s *
// (correction - local), s the edge table at logE when `edge` is given, else 1.
void developCouplersRow(const Curve &fine, const Curve *edge, float keep, const float *logE,
                        const float *correction, const float *local, int width, float *out);

} // namespace compute::develop
