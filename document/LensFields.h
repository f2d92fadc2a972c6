#pragma once
// The lens settings that both edit modes may share: corrections, profile,
// vignetting and the two fringe colours (not the edge halo).

#include "recipe/Recipe.h"

inline bool lensFieldsDiffer(const Recipe &a, const Recipe &b)
{
    return a.lensCorrection != b.lensCorrection ||
           a.removeChromaticAberration != b.removeChromaticAberration ||
           a.lensVignetting != b.lensVignetting || a.lensProfile != b.lensProfile ||
           a.defringe.purpleAmount != b.defringe.purpleAmount ||
           a.defringe.purpleHue != b.defringe.purpleHue || a.defringe.greenAmount != b.defringe.greenAmount ||
           a.defringe.greenHue != b.defringe.greenHue;
}

inline void copyLensFields(const Recipe &from, Recipe &to)
{
    to.lensCorrection = from.lensCorrection;
    to.removeChromaticAberration = from.removeChromaticAberration;
    to.lensVignetting = from.lensVignetting;
    to.lensProfile = from.lensProfile;
    to.defringe.purpleAmount = from.defringe.purpleAmount;
    to.defringe.purpleHue = from.defringe.purpleHue;
    to.defringe.greenAmount = from.defringe.greenAmount;
    to.defringe.greenHue = from.defringe.greenHue;
}
