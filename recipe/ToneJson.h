#pragma once
// JSON forms of the recipe's small tone and colour records: the dye-layer and
// filter triples, the Basic tone, the HDR tone values, the colour-grading
// wheels and the colour-mixer bands.

#include "recipe/BasicTone.h"
#include "recipe/ColorRecords.h"
#include "recipe/HdrTone.h"
#include "recipe/Recipe.h"

#include <QJsonObject>
#include <array>

// {"red", "green", "blue"} and {"cyan", "magenta", "yellow"}, all three always.
QJsonObject rgbToJson(const RgbTriple &triple);
QJsonObject cmyToJson(const CmyTriple &triple);
// Read the object under the key; a member that is missing or not a number
// keeps the value the triple had.
void rgbFromJson(const QJsonObject &parent, const char *key, RgbTriple &triple);
void cmyFromJson(const QJsonObject &parent, const char *key, CmyTriple &triple);

// {"hue", "saturation", "luminance"}; reading gives 0 for a missing value.
QJsonObject gradeWheelToJson(const GradeWheel &wheel);
inline QJsonObject wheelToJson(const GradeWheel &wheel)
{
    return gradeWheelToJson(wheel);
}
GradeWheel gradeWheelFromJson(const QJsonObject &parent, const char *key);

// The Basic tone's sub-record form ("filmBasic", a mask look's "basic"): it
// never carries vibrance and saturation, which always read back as 0.
QJsonObject basicToneToJson(const BasicTone &tone);
BasicTone basicToneFromJson(const QJsonObject &object);
// The RAW Edit form under "digital": all twenty values are read.
QJsonObject digitalToneToJson(const BasicTone &tone);
void digitalToneFromJson(const QJsonObject &object, BasicTone &tone);

// All eight values always; reading gives each member's default when missing.
QJsonObject hdrToneValuesToJson(const HdrTone::Values &values);
HdrTone::Values hdrToneValuesFromJson(const QJsonObject &object);

// One colour-mixer array under the key, into the eight bands: bands beyond
// the array's length keep their values; each value is clamped to -100..100.
void mixerBandsFromJson(const QJsonObject &object, const char *key, std::array<double, 8> &bands);
