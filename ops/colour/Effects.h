#pragma once
// Clarity, punch and the tonal local contrast of the Effects panel as passes
// of the local contrast core, with radii from the long side (a tile passes
// the whole picture's) and the tile margins they need.

#include "ops/colour/LocalContrast.h"

// key: the key value to use, or null to measure the picture once.
void applyClarity(double amount, float *rgba, int width, int height, int longSide, const double *key,
                  double radiusSetting);

// What clarity works out from the picture alone: its key value and the local
// contrast guide of its radius. A caller that runs clarity again and again on
// one picture, with only the amount changing, keeps it; it empties it
// whenever the picture may differ.
struct ClarityGuide {
    double key = 0;
    LocalContrastGuide planes;
};
// applyClarity from the guide when it fits the picture's size, the radius
// and the key (null: the guide's own, measured on the picture when it is
// made), else making it afresh.
void applyClarity(double amount, float *rgba, int width, int height, int longSide, const double *key,
                  double radiusSetting, ClarityGuide &guide);
// Clarity from the guide alone, reading the picture the guide was made of at
// `from` and writing `to`; false, with nothing written, when the guide does
// not fit or the amount does nothing.
bool applyClarityFromGuide(double amount, const float *from, float *to, int width, int height, int longSide,
                           double radiusSetting, const ClarityGuide &guide);
void applyPunch(double amount, float *rgba, int width, int height, int longSide, const double *key,
                double radiusSetting);
void applyLocalContrast(double shadows, double midtones, double highlights, double fine, float *rgba,
                        int width, int height, int longSide, const double *key, double shadowsRadius,
                        double midtonesRadius, double highlightsRadius);

int clarityMargin(int longSide, double radiusSetting);
int punchMargin(int longSide, double radiusSetting);
int localContrastMargin(int longSide, double radiusSetting);
int colorContrastMargin(int longSide);

// The radius of a pass: lround(longSide / divisor) raised to minimum, scaled
// by 2^((setting - 50) / 25).
int effectRadius(int longSide, int divisor, int minimum, double radiusSetting);
