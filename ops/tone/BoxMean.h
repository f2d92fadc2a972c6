#pragma once
// Box means over float planes, windows clipped to the plane, and the guided
// filter's smoothed coefficients.

#include <span>
#include <vector>

namespace dynrange {

// The core on raw planes of width x height floats; destinations are written
// whole and must not be sources.
void boxMeansInto(const std::vector<const float *> &sources, const std::vector<float *> &destinations,
                  int width, int height, int radius);
void boxMean(const std::vector<float> &source, std::vector<float> &destination, int width, int height,
             int radius);
void boxMeans(const std::vector<const std::vector<float> *> &sources,
              const std::vector<std::vector<float> *> &destinations, int width, int height, int radius);
// Mean slope and mean intercept of the filter of source guided by guide.
void guidedFilter(std::span<const float> guide, std::span<const float> source, int width, int height,
                  int radius, float epsilon, std::vector<float> &meanSlope,
                  std::vector<float> &meanIntercept);

} // namespace dynrange
