#pragma once
// One film, print film or paper of a film pack, as read from its JSON file.
// Immutable once parsed; the film pack owns the loaded records.

#include "platform/Matrix3.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

// A parametric form of the density curves: nLayers error-function layers per
// channel, entry index = channel x nLayers + layer.
struct CurveModel {
    int nChannels = 0;
    int nLayers = 0;
    std::vector<float> centers;
    std::vector<float> amplitudes;
    std::vector<float> sigmas;
};

struct DirCouplers {
    bool active = false;
    float amount = 0;
    float inhibitionSameLayer = 0;
    float inhibitionInterLayer = 0;
    std::array<float, 3> gammaSameLayerRGB{};
    std::array<float, 2> gammaInterlayerRtoGB{};
    std::array<float, 2> gammaInterlayerGtoRB{};
    std::array<float, 2> gammaInterlayerBtoRG{};
    float diffusionSizeUm = 0;
    std::optional<float> edgeGainReference;
    std::optional<float> diffusionFraction;
};

struct StockHalation {
    bool active = false;
    std::array<float, 3> scatterCoreUm{};
    std::array<float, 3> scatterTailUm{};
    std::array<float, 3> scatterTailWeight{};
    std::array<float, 3> halationStrength{};
    std::array<float, 3> halationFirstSigmaUm{};
    int halationNBounces = 0;
    float halationBounceDecay = 0;
    bool halationRenormalize = false;
};

struct StockGrain {
    std::array<float, 3> tableDensityMax{};
    std::vector<float> selwynUm2;
    MatrixRows<float> cloudUm{};
};

struct StockProcessing {
    float normalC = 0;
    std::vector<float> temperaturesC;
    std::vector<std::vector<float>> densityCurves;
};

struct LensFilter {
    QString id;
    QString name;
    QString file; // a table file used in place of the stock's while the filter is on
    float factor = 0;
    QString wratten;
    QString light;
};

struct FilmStock {
    QString stock;
    QString name;
    QString type;
    QString support;
    QString stage;
    QString channelModel;
    QString targetPrint;
    QString referenceIlluminant;
    QString viewingIlluminant;
    QString use;
    std::vector<float> logExposure;    // 256 evenly spaced log10 exposures
    std::vector<float> densityCurves;  // 256 samples x 3 channels, sample-major
    std::vector<float> densityMax;     // 3
    std::vector<float> densityMin;     // 3
    std::vector<float> sensitivity;    // 81 wavelengths x 3, wavelength-major
    std::vector<float> channelDensity; // 81 x 3
    std::vector<float> baseDensity;    // 81 or empty
    std::vector<float> spectralValid;  // 81
    CurveModel curveModel;
    std::optional<DirCouplers> dirCouplers;
    std::optional<StockHalation> halation;
    bool halationOnByDefault = false;
    double ratedStops = 0;
    std::optional<StockGrain> grain;
    std::optional<Matrix3> rgbToXYZ;
    QString tcLutFile;
    int tcLutSize = 0;
    std::vector<LensFilter> lensFilters;
    std::optional<float> gradeSoftest;
    std::optional<float> gradeDefault;
    std::optional<StockProcessing> processing;
    std::vector<float> frameMM;

    const LensFilter *lensFilter(const std::optional<QString> &id) const;
    std::optional<int> processingTemperature(std::optional<double> celsius) const;
    FilmStock atTemperature(std::optional<double> celsius) const;
    std::pair<double, double> frameSizeMm(double defaultLong, double defaultShort) const;
    std::vector<float> densityAboveBase() const;

    bool isMonochrome() const { return channelModel == QLatin1String("bw"); }
    bool isCine() const { return use == QLatin1String("cine"); }
    bool isPositive() const { return type == QLatin1String("positive"); }
    // Paper exposed in the camera: the film is the print.
    bool isInstant() const { return stage == QLatin1String("filming") && support == QLatin1String("paper"); }
};

FilmStock parseFilmStock(const QJsonObject &root);

// The grade a print on this paper starts at: the stock's own default, or 115
// (also where there is no stock).
double startingGrade(const FilmStock *paper);
// The softest grade a paper prints at: its own, or 180.
float softestGrade(const FilmStock &paper);

// A list value that may be missing: stock lists of the wrong length are
// dropped at load, so readers take 0 past the end instead of reading on.
inline float valueAt(const std::vector<float> &list, size_t i)
{
    return i < list.size() ? list[i] : 0.0f;
}
