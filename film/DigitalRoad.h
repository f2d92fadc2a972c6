#pragma once
// RAW Edit's road: the digital print's uniform block from the recipe's tone
// model and tone sliders.

#include "film/FilmPack.h"
#include "film/FilmSetup.h"
#include "recipe/Recipe.h"

#include <array>

// Gaussian elimination with partial pivoting; a pivot below 1e-15 yields 0
// for its coefficient. The solution replaces rhs.
void solve5x5(std::array<double, 25> matrix, std::array<double, 5> &rhs);
int toneModelOf(const std::string &toneMapper);
// Fills digitalUniforms and switches the film passes off. Reads the print
// block's gamut matrices, so the print block must be filled first.
void fillDigitalUniforms(FilmSetup &setup, const Recipe &recipe, const FilmPack &pack, float exposureEv);
