#pragma once
// The merge of an aligned bracket into one linear picture at the reference's
// exposure: gain estimates, and the accumulator that weighs each frame per
// pixel for noise, for highlights near clipping and for moving objects.

#include "ops/hdr/HdrFrame.h"
#include "ops/hdr/PlaneHelpers.h"

#include <vector>

namespace hdr {

// The frame's brightness against the reference, from grey previews of one
// size and the shift at preview scale: the median ratio over pixel pairs in
// the mid-tones, or 0 when fewer than 2 % of the pairs qualify.
double estimateFrameGain(const std::vector<float> &referencePreview, const std::vector<float> &framePreview,
                         int width, int height, int dx, int dy);

// 0.98 x the 99.95th percentile of the per-pixel largest channel over every
// fifth pixel, clamped to 0.25..8.
float clipLevel(const HdrFrame &frame);

class HdrMerge {
public:
    // Adds the reference at once. The reference must stay alive and unchanged
    // until result() returns. deghost 0..3 (0 off); edges above 1 act as 1 and
    // below 0 turn the clip map off (the per-pixel ramp is used); darkBlend 0..1.
    HdrMerge(const HdrFrame &reference, int deghost, double edges, double darkBlend);

    // Adds a frame at its full-resolution shift; a frame of another size is
    // ignored.
    void add(const HdrFrame &frame, int dx, int dy);

    // The merged linear RGB, three floats per pixel in rows.
    std::vector<float> result() const;

    int deghostLevel() const { return deghost; }
    double edgeSetting() const { return edges; }
    double darkBlendSetting() const { return darkBlend; }

private:
    void accumulate(const HdrFrame &frame, int dx, int dy, bool isReference);
    Scratch<float> ghostMask(const HdrFrame &frame, int dx, int dy, float g, float Lf, float Lr) const;
    Scratch<float> clipMap(const HdrFrame &frame, const float *level) const;

    const HdrFrame *reference;
    int deghost;
    double edges;
    double darkBlend;
    std::vector<float> sum;
    std::vector<float> weight;
    std::vector<float> fallback;
    double fallbackGain = 0;
    float referenceClip = 0;
};

} // namespace hdr
