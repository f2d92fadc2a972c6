#pragma once
// The whole grade of a video clip: the film look (a recipe), the effects laid
// on the finished frame, how the clip's signal is read and how an export is
// encoded. A plain value; its JSON form is kept in the settings.

#include "motion/VideoColour.h"
#include "recipe/GlowLook.h"
#include "recipe/Recipe.h"

#include <QJsonObject>

#include <optional>
#include <string>

class FilmPack;

// Code-value range of the clip.
enum InputLevels : int { LevelsFromFile = 0, LevelsVideo = 1, LevelsFull = 2 };
// YCbCr matrix of the clip.
enum InputMatrix : int { MatrixFromFile = 0, MatrixBT2020 = 1, MatrixBT709 = 2, MatrixBT601 = 3 };
// Movie codec of an export; any value but 1 is ProRes 422 HQ.
enum ExportCodec : int { ProRes422HQ = 0, HEVC10 = 1 };

inline Recipe motionDefaultRecipe()
{
    Recipe r;
    r.filmStock = "kodak_portra_800";
    r.printStock = "kodak_portra_endura";
    r.autoExposure = true;
    return r;
}

// A GlowLook's own default has bloom on; the video look starts without it.
inline GlowLook motionDefaultEffects()
{
    GlowLook g;
    g.bloom.enabled = false;
    return g;
}

struct MotionLook {
    Recipe recipe = motionDefaultRecipe();
    GlowLook effects = motionDefaultEffects();
    // Log input
    int levels = LevelsFromFile;
    int matrix = MatrixFromFile;
    std::optional<video::LogType> format; // none: the clip's own
    // Export
    int codec = ProRes422HQ;
    video::DisplayEncoding display = 3;
    int version = 2;

    bool operator==(const MotionLook &) const = default;

    // The look a new clip starts from: the film side kept, exposure, tone
    // and the chosen format back to their defaults, the given grade.
    MotionLook forNewClip(double grade) const;
    // A stock that cannot be read makes it false.
    bool isMonochrome(FilmPack &pack) const;
};

MotionLook defaultMotionLook();
QJsonObject motionLookToJson(const MotionLook &look);
// Never fails: what is missing or unknown keeps the default.
MotionLook motionLookFromJson(const QJsonObject &object);

std::string inputLevelsName(int levels);
std::string inputMatrixName(int matrix);
std::string exportCodecName(int codec);

// The effects handed to the renderer: a monochrome look gets a grey halation.
GlowLook renderEffects(const MotionLook &look, FilmPack &pack);
