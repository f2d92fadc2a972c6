#pragma once
// The JSON forms of the recipe's records and lists, one writer and one reader
// each, under the key the field table gives them. A writer leaves its key out
// where the record holds nothing worth keeping (mostly: its default); a
// reader takes the key only with the JSON type it expects and otherwise
// leaves the member as it was.

#include "recipe/Recipe.h"

#include <QJsonObject>

namespace recordjson {

void writeGradients(const std::vector<ExposureGradient> &value, const char *key, QJsonObject &object);
void readGradients(const QJsonObject &object, const char *key, std::vector<ExposureGradient> &value);

void writeMasks(const std::vector<LocalMask> &value, const char *key, QJsonObject &object);
void readMasks(const QJsonObject &object, const char *key, std::vector<LocalMask> &value);

void writeSpots(const std::vector<Spot> &value, const char *key, QJsonObject &object);
void readSpots(const QJsonObject &object, const char *key, std::vector<Spot> &value);

void writeGeometry(const FrameGeometry &value, const char *key, QJsonObject &object);
void readGeometry(const QJsonObject &object, const char *key, FrameGeometry &value);

void writeRgb(const RgbTriple &value, const char *key, QJsonObject &object);
void readRgb(const QJsonObject &object, const char *key, RgbTriple &value);

void writeCmy(const CmyTriple &value, const char *key, QJsonObject &object);
void readCmy(const QJsonObject &object, const char *key, CmyTriple &value);

void writeDigitalTone(const BasicTone &value, const char *key, QJsonObject &object);
void readDigitalTone(const QJsonObject &object, const char *key, BasicTone &value);

void writeFilmTone(const BasicTone &value, const char *key, QJsonObject &object);
void readFilmTone(const QJsonObject &object, const char *key, BasicTone &value);

void writeEffects(const std::optional<GlowLook> &value, const char *key, QJsonObject &object);
void readEffects(const QJsonObject &object, const char *key, std::optional<GlowLook> &value);

void writeCurves(const std::optional<PrintCurves> &value, const char *key, QJsonObject &object);
void readCurves(const QJsonObject &object, const char *key, std::optional<PrintCurves> &value);

void writeParametric(const ParametricCurve &value, const char *key, QJsonObject &object);
void readParametric(const QJsonObject &object, const char *key, ParametricCurve &value);

void writeTexts(const std::vector<std::string> &value, const char *key, QJsonObject &object);
void readTexts(const QJsonObject &object, const char *key, std::vector<std::string> &value);

void writeScanCorrection(const ScanCorrection &value, const char *key, QJsonObject &object);
void readScanCorrection(const QJsonObject &object, const char *key, ScanCorrection &value);

void writeDust(const Recipe::Dust &value, const char *key, QJsonObject &object);
void readDust(const QJsonObject &object, const char *key, Recipe::Dust &value);

void writeBorder(const Recipe::Border &value, const char *key, QJsonObject &object);
void readBorder(const QJsonObject &object, const char *key, Recipe::Border &value);

void writeChannelMixer(const MatrixRows<double> &value, const char *key, QJsonObject &object);
void readChannelMixer(const QJsonObject &object, const char *key, MatrixRows<double> &value);

void writeInfrared(const int &value, const char *key, QJsonObject &object);
void readInfrared(const QJsonObject &object, const char *key, int &value);

void writeSkinTone(const Recipe::SkinTone &value, const char *key, QJsonObject &object);
void readSkinTone(const QJsonObject &object, const char *key, Recipe::SkinTone &value);

void writeDynamicRange(const Recipe::DynamicRange &value, const char *key, QJsonObject &object);
void readDynamicRange(const QJsonObject &object, const char *key, Recipe::DynamicRange &value);

void writeSharpening(const Recipe::Sharpening &value, const char *key, QJsonObject &object);
void readSharpening(const QJsonObject &object, const char *key, Recipe::Sharpening &value);

void writeLightMask(const Recipe::FlashMask &value, const char *key, QJsonObject &object);
void readLightMask(const QJsonObject &object, const char *key, Recipe::FlashMask &value);

void writeColorMix(const ColorMix &value, const char *key, QJsonObject &object);
void readColorMix(const QJsonObject &object, const char *key, ColorMix &value);

void writeFilmicHighlights(const filmichl::Settings &value, const char *key, QJsonObject &object);
void readFilmicHighlights(const QJsonObject &object, const char *key, filmichl::Settings &value);

void writeHdrTone(const HdrTone &value, const char *key, QJsonObject &object);
void readHdrTone(const QJsonObject &object, const char *key, HdrTone &value);

void writeLocalContrast(const LocalContrast &value, const char *key, QJsonObject &object);
void readLocalContrast(const QJsonObject &object, const char *key, LocalContrast &value);

void writeDefringe(const Defringe &value, const char *key, QJsonObject &object);
void readDefringe(const QJsonObject &object, const char *key, Defringe &value);

void writeColorGrade(const ColorGrade &value, const char *key, QJsonObject &object);
void readColorGrade(const QJsonObject &object, const char *key, ColorGrade &value);

void writeCalibration(const Calibration &value, const char *key, QJsonObject &object);
void readCalibration(const QJsonObject &object, const char *key, Calibration &value);

} // namespace recordjson
