#pragma once
// The synthetic stocks of the generated pack: smooth spectral bands and
// error-function characteristic curves shaped after published general facts
// about colour negative, slide, print and black-and-white materials.

#include "Spectra.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace packgen {

// Three error-function layers of one channel.
struct Layers {
    std::array<double, 3> centers{};
    std::array<double, 3> amplitudes{};
    std::array<double, 3> sigmas{};
};

struct LensFilterDesign {
    QString id;
    QString name;
    double factor = 1;
    QString wratten;
    QString light;
    std::optional<Spectrum> transmission; // none: the stock's own table is used
};

struct StockDesign {
    QString id, name, type, support, stage, channelModel, targetPrint, referenceIlluminant, viewingIlluminant,
        use;
    double ratedStops = 0;
    double logLo = -3, logHi = 2.5;
    std::array<Layers, 3> layers;
    std::array<double, 3> fog{};
    std::array<Spectrum, 3> sensitivity;
    std::array<Spectrum, 3> dyes;
    Spectrum base; // empty: none
    Spectrum valid = constant(1);
    // Interimage effect of each layer: how far its exposure is pushed away
    // from the mean of the three (0 none). It is what makes one stock more
    // saturated than another with the same dyes; greys are untouched.
    std::array<double, 3> interimage{};
    // The colour a film viewed as it is (slide, instant print) shows its
    // middle grey in, as the light each channel passes relative to neutral.
    std::array<double, 3> greyTint{1, 1, 1};
    bool camera = false; // a camera film: gets its matrix and table
    bool couplers = false;
    bool halation = false;
    bool halationOnByDefault = false;
    bool grain = false;
    double grainSize = 1.0;
    bool processing = true; // write the processing block when normalC is set
    std::optional<double> gradeSoftest, gradeDefault;
    std::optional<double> normalC;
    std::vector<double> temperaturesC;
    std::vector<double> contrastAtTemperature;
    std::vector<double> frameMM;
    std::vector<LensFilterDesign> lensFilters;
    int tableSize = 32;
};

struct PackDesign {
    std::array<Spectrum, 3> cmfs;
    std::array<Spectrum, 3> dichroic; // pass bands of the cyan, magenta, yellow filters
    std::vector<std::pair<QString, Spectrum>> illuminants;
    std::vector<StockDesign> films;
    std::vector<StockDesign> prints;
};

PackDesign defaultPack();
// "Kodak Portra 400 (modelled)", "Pan 400 (black and white, modelled)": the
// display name of a stock made up here.
QString modelledName(const QString &name);
const Spectrum &illuminantOf(const PackDesign &pack, const QString &name);

// The stock's density of channel c at a log exposure, fog included.
double densityOf(const StockDesign &s, int channel, double logE, double contrast = 1.0);
// XYZ -> layer exposure per unit of X + Y + Z (row by row), fitted from the
// stock's sensitivities, balanced so that 18.4 % grey of its reference light
// sits at log exposure 0.
Matrix3Of<double> exposureMatrix(const PackDesign &pack, const StockDesign &s, const Spectrum &transmission);
// The table file's floats: size x size cells of three layer exposures.
std::vector<float> exposureTable(const Matrix3Of<double> &m, int size);

QString tableFileOf(const StockDesign &s);
QString filterTableFileOf(const StockDesign &s, const LensFilterDesign &f);
QJsonObject stockJson(const StockDesign &s, const PackDesign &pack);

} // namespace packgen
