#pragma once
// Numbers a recipe file holds beyond what a control can set are brought back
// to the control's range when read (recipe/RecipeRanges.h, and the print
// controls' own specs): a hostile or broken file cannot push a control to a
// value no slider reaches (1e308 gives a one-colour picture). Lists are
// clamped element by element: curve points, colour bands, masks, strokes.

#include "recipe/Recipe.h"
#include "recipe/RecipeRanges.h"

void clampToControlRanges(Recipe &recipe);

// The clamps of single numbers and of the recipe's records, which the field
// table calls. std::clamp leaves a value inside the range untouched, bit for
// bit (-0.0 included), so a file the editor wrote reads back as saved. An
// infinity goes to the nearer end; a NaN takes the fallback.
namespace clamps {

void number(double &value, ranges::Range range, double fallback);
// An unset value stays unset; a NaN unsets it.
void optionalNumber(std::optional<double> &value, ranges::Range range);

void gradeTrim(RgbTriple &trim);
void toeTrim(RgbTriple &trim);
void shoulderTrim(RgbTriple &trim);
void snapTrim(RgbTriple &trim);
void shadowHighlightColour(CmyTriple &colour);
void basicTone(BasicTone &tone);
void channelMixer(MatrixRows<double> &mixer);
void dust(Recipe::Dust &dust);
void dynamicRange(Recipe::DynamicRange &range);
void skinTone(Recipe::SkinTone &skin);
void lightMask(Recipe::FlashMask &mask);
void sharpening(Recipe::Sharpening &sharpening);
void filmicHighlights(filmichl::Settings &settings);
void localContrast(LocalContrast &contrast);
void hdrTone(HdrTone &tone);
void defringe(Defringe &defringe);
void colorMix(ColorMix &mix);
void colorGrade(ColorGrade &grade);
void calibration(Calibration &calibration);
void effects(std::optional<GlowLook> &effects);
void curves(std::optional<PrintCurves> &curves);
void parametricCurve(ParametricCurve &curve);
void geometry(FrameGeometry &geometry);
void gradients(std::vector<ExposureGradient> &gradients);
void spots(std::vector<Spot> &spots);
void masks(std::vector<LocalMask> &masks);

} // namespace clamps
