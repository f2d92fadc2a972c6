/*
 * Splits the automatic print into a measuring step and a deciding step: measureNegative returns
 * the look with its figures, and withAutoPrint applies them to a recipe.
 */
#pragma once
// Automatic film exposure, and the automatic print grade and brightness
// measured from the developed negative.

#include "film/FilmPack.h"
#include "film/PreparedLook.h"
#include "recipe/Recipe.h"

#include <cstddef>
#include <optional>

// The framed scene-linear picture: RGBA floats, row by row.
struct ScenePicture {
    // Borrowed: the pixels must outlive the picture.
    const float *rgba = nullptr;
    size_t floats = 0; // how many floats rgba holds
    int width = 0;
    int height = 0;

    bool isComplete() const;
};

// Figures in log exposure on the print road and in density on the scan road; they mean something
// only when valid is true.
struct PrintMeasurement {
    float high = 0;
    float low = 0;
    float key = 0;
    float detailFraction = 0;
    bool scanRoute = false;
    bool valid = false;
};

// The look is kept because its tone information is needed again to choose grade and brightness.
struct MeasuredPrint {
    PreparedLook look;
    PrintMeasurement measurement;
};

float stockExposureRange(const FilmStock &film);
float gammaAtGrey(const FilmStock &film);
float autoExposureOf(const ScenePicture &picture, const FilmStock &film);
PrintMeasurement measurePrint(FilmPack &pack, const ScenePicture &picture, const FilmStock &film,
                              const FilmSetup &setup, float ev, bool scanRoute);
// Empty when the picture gives too little to measure.
std::optional<MeasuredPrint> measureNegative(FilmPack &pack, const Recipe &recipe,
                                             const ScenePicture &picture, float ev);
double autoGrade(const PrintMeasurement &m, const PreparedLook &look, const FilmStock &film,
                 const FilmStock &paper, bool scanRoute);
double autoBrightness(const PrintMeasurement &m, const PreparedLook &look, const FilmStock &film,
                      const FilmStock &paper, double grade, bool scanRoute);
Recipe withAutoPrint(FilmPack &pack, const Recipe &recipe, const MeasuredPrint &measured);
