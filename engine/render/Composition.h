#pragma once
// How renders of several recipes combine into one picture: the neutral and
// layer recipes a composed render splits into, and the two blends that mix
// their display images back together in linear light.

#include "recipe/LocalMask.h"
#include "recipe/MaskEffect.h"
#include "recipe/Recipe.h"

#include <QColorSpace>
#include <QImage>

#include <array>
#include <vector>

namespace composition {

// 256 entries: the linear value of each 8-bit sRGB code. Built once.
const std::array<float, 256> &srgbToLinearTable();

// The recipe that shows the same picture without a look: RAW Edit defaults
// keeping the geometry, lens, profile, defringe, output, spots, AI denoise and
// border of the given one.
Recipe neutralRecipeFor(const Recipe &recipe);

// The base recipe changed by one layer's own look; layerPass set.
Recipe layerRecipe(const Recipe &base, const LocalMask &layer);

bool colorMixerIsNeutral(const ColorMix &mix);
// The light effects do something: bloom, glow or halation.
bool effectsActive(const std::optional<GlowLook> &effects);
// The layer needs a render of its own: enabled, not a highlight layer, with a look.
bool layerHasOwnLook(const LocalMask &layer);

// The full look mixed over the neutral image by amount in linear light; the
// full image unchanged when either is null or their sizes differ.
QImage blendLookAmount(const QImage &full, const QImage &neutral, double amount);

// Mixes layer into base through one weight per base pixel (1 above 1);
// nothing happens when the sizes or the plane's length do not match.
void blendThroughMask(QImage &base, const QImage &layer, const std::vector<float> &plane);

} // namespace composition
