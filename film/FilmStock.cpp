/*
 * Turns a stock's JSON into a FilmStock and answers questions about the loaded values.
 * parseFilmStock reads the top level with small typed readers and hands each nested object to a
 * helper of its own. Four tables must have their exact size or parsing throws, while several other
 * lists are merely dropped with a warning. The FilmStock methods leave the stock as it is:
 * atTemperature returns a changed copy, and it picks its temperature with the same nearestIndex as
 * processingTemperature.
 */
#include "film/FilmStock.h"

#include "film/JsonFloats.h"
#include "platform/ThrowError.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The file's values take their member's default when missing or of another
// JSON type: the pack readers are lenient by design.
QString stringOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

float floatOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // isDouble is true for every JSON number, whole ones included, so 3 and 3.0 read alike.
    return v.isDouble() ? float(v.toDouble()) : 0.0f;
}

int intOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // The range is checked before the cast, because converting a double that doesn't fit an int is
    // undefined. A fraction is not rounded: 2.5 reads as 0.
    if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return int(d);
}

bool boolOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only a JSON true counts; the number 1 and the string "true" both read as false.
    return v.isBool() && v.toBool();
}

using filmjson::floatsOf;

std::vector<float> floatsOf(const QJsonObject &o, const char *key)
{
    return floatsOf(o.value(QLatin1String(key)));
}

// Always yields N values: a short list is filled up with zeros and extra entries are ignored. For
// N = 3, [5] gives 5, 0, 0. An entry that is not a number becomes 0 in its place, so the others
// keep their channel.
template <size_t N> std::array<float, N> fixedOf(const QJsonObject &o, const char *key)
{
    std::array<float, N> out{};
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray())
        return out;
    const QJsonArray a = v.toArray();
    for (qsizetype i = 0; i < a.size() && i < qsizetype(N); ++i)
        out[size_t(i)] = a.at(i).isDouble() ? float(a.at(i).toDouble()) : 0.0f;
    return out;
}

std::optional<float> optionalFloatOf(const QJsonObject &o, const char *key)
{
    const QString k = QLatin1String(key);
    // A missing key and an explicit null both mean not listed. A value of another wrong type, such
    // as a string, reads as 0 and does count as listed.
    if (!o.contains(k) || o.value(k).isNull())
        return std::nullopt;
    const QJsonValue v = o.value(k);
    return v.isDouble() ? float(v.toDouble()) : 0.0f;
}

// Lists the engine reads at a fixed length are not checked by the format; a
// list of another length is dropped (read as missing) so nothing reads past it.
void dropUnlessSized(std::vector<float> &list, std::initializer_list<size_t> sizes, const QString &id,
                     const char *key)
{
    // The size has to match one of those given. Including 0 among them lets a missing list pass
    // without a warning.
    if (std::find(sizes.begin(), sizes.end(), list.size()) != sizes.end())
        return;
    qWarning("film pack: %s: \"%s\" holds %zu values, not the size the engine reads; it is ignored",
             qPrintable(id), key, list.size());
    list.clear();
}

CurveModel curveModelOf(const QJsonObject &o, const QString &id)
{
    CurveModel m;
    m.nChannels = intOf(o, "nChannels");
    m.nLayers = intOf(o, "nLayers");
    m.centers = floatsOf(o, "centers");
    m.amplitudes = floatsOf(o, "amplitudes");
    m.sigmas = floatsOf(o, "sigmas");
    // The evaluation reads three channels of nLayers entries from each list.
    const long long need = 3LL * std::max(0, m.nLayers);
    // Lists may be longer than needed: with 3 layers each has to hold at least 9 values. The
    // product is formed before the limit of 1024 is tested, so it is done in long long, where
    // three times the largest int still fits. A negative count needs its own test because it makes
    // the need 0.
    if (m.nLayers < 0 || m.nLayers > 1024 || static_cast<long long>(m.centers.size()) < need ||
        static_cast<long long>(m.amplitudes.size()) < need ||
        static_cast<long long>(m.sigmas.size()) < need) {
        qWarning("film pack: %s: \"curveModel\" lists are shorter than its layers; it is ignored",
                 qPrintable(id));
        // Only the layer count is reset; the lists keep what was read.
        m.nLayers = 0;
    }
    return m;
}

DirCouplers dirCouplersOf(const QJsonObject &o)
{
    DirCouplers d;
    d.active = boolOf(o, "active");
    d.amount = floatOf(o, "amount");
    d.inhibitionSameLayer = floatOf(o, "inhibitionSameLayer");
    d.inhibitionInterLayer = floatOf(o, "inhibitionInterLayer");
    d.gammaSameLayerRGB = fixedOf<3>(o, "gammaSameLayerRGB");
    d.gammaInterlayerRtoGB = fixedOf<2>(o, "gammaInterlayerRtoGB");
    d.gammaInterlayerGtoRB = fixedOf<2>(o, "gammaInterlayerGtoRB");
    d.gammaInterlayerBtoRG = fixedOf<2>(o, "gammaInterlayerBtoRG");
    d.diffusionSizeUm = floatOf(o, "diffusionSizeUm");
    // These two stay empty when not listed, so absent can be told from 0. For the plain floats
    // above, both read as 0.
    d.edgeGainReference = optionalFloatOf(o, "edgeGainReference");
    d.diffusionFraction = optionalFloatOf(o, "diffusionFraction");
    return d;
}

StockHalation halationOf(const QJsonObject &o)
{
    StockHalation h;
    h.active = boolOf(o, "active");
    h.scatterCoreUm = fixedOf<3>(o, "scatterCoreUm");
    h.scatterTailUm = fixedOf<3>(o, "scatterTailUm");
    h.scatterTailWeight = fixedOf<3>(o, "scatterTailWeight");
    h.halationStrength = fixedOf<3>(o, "halationStrength");
    h.halationFirstSigmaUm = fixedOf<3>(o, "halationFirstSigmaUm");
    h.halationNBounces = intOf(o, "halationNBounces");
    h.halationBounceDecay = floatOf(o, "halationBounceDecay");
    h.halationRenormalize = boolOf(o, "halationRenormalize");
    return h;
}

StockGrain grainOf(const QJsonObject &o)
{
    StockGrain g;
    g.tableDensityMax = fixedOf<3>(o, "tableDensityMax");
    // Keeps the length found in the file, unlike the two fixed arrays around it, which are cut or
    // padded to size.
    g.selwynUm2 = floatsOf(o, "selwynUm2");
    g.cloudUm = fixedOf<9>(o, "cloudUm");
    return g;
}

LensFilter lensFilterOf(const QJsonValue &v)
{
    LensFilter f;
    // An element that is not an object gives an empty filter instead of being skipped, so the
    // filter list keeps the file's positions.
    if (!v.isObject())
        return f;
    const QJsonObject o = v.toObject();
    f.id = stringOf(o, "id");
    f.name = stringOf(o, "name");
    f.file = stringOf(o, "file");
    f.factor = floatOf(o, "factor");
    f.wratten = stringOf(o, "wratten");
    f.light = stringOf(o, "light");
    return f;
}

StockProcessing processingOf(const QJsonObject &o)
{
    StockProcessing p;
    p.normalC = floatOf(o, "normalC");
    p.temperaturesC = floatsOf(o, "temperaturesC");
    const QJsonValue sets = o.value(QLatin1String("densityCurves"));
    if (sets.isArray()) {
        // Set i belongs to temperature i, so each element adds one set, whatever it holds.
        // atTemperature compares the two counts before it relies on this pairing.
        for (const QJsonValue &set : sets.toArray())
            p.densityCurves.push_back(floatsOf(set));
    }
    return p;
}

// The listed temperature nearest the target, the earliest on a tie.
size_t nearestIndex(const std::vector<float> &list, double target)
{
    // An empty list also returns 0, so callers have to check for that before indexing.
    size_t best = 0;
    for (size_t i = 1; i < list.size(); ++i) {
        // For 20, 24 and 30 with a target of 23 the result is index 1: a distance of 1 beats 3,
        // and 7 doesn't beat 1. The strict comparison is what keeps the earlier entry on a tie.
        if (std::abs(double(list[i]) - target) < std::abs(double(list[best]) - target))
            best = i;
    }
    return best;
}

} // namespace

FilmStock parseFilmStock(const QJsonObject &root)
{
    FilmStock s;
    // Read first because the warnings and errors below name the stock by it. FilmPack::stock later
    // replaces it with the id the stock was requested by.
    s.stock = stringOf(root, "stock");
    s.name = stringOf(root, "name");
    s.type = stringOf(root, "type");
    s.support = stringOf(root, "support");
    s.stage = stringOf(root, "stage");
    s.channelModel = stringOf(root, "channelModel");
    s.targetPrint = stringOf(root, "targetPrint");
    s.referenceIlluminant = stringOf(root, "referenceIlluminant");
    s.viewingIlluminant = stringOf(root, "viewingIlluminant");
    s.use = stringOf(root, "use");
    {
        // Read by hand because this member is a double and floatOf would round it to float
        // precision.
        const QJsonValue v = root.value(QLatin1String("ratedStops"));
        s.ratedStops = v.isDouble() ? v.toDouble() : 0.0;
    }
    s.logExposure = floatsOf(root, "logExposure");
    s.densityCurves = floatsOf(root, "densityCurves");
    s.densityMax = floatsOf(root, "densityMax");
    s.densityMin = floatsOf(root, "densityMin");
    s.sensitivity = floatsOf(root, "sensitivity");
    s.channelDensity = floatsOf(root, "channelDensity");
    s.baseDensity = floatsOf(root, "baseDensity");
    s.spectralValid = floatsOf(root, "spectralValid");

    // The sizes fit together: 256 exposures with three channels give 768 curve values, and 81
    // wavelengths with three channels give 243. A missing table has size 0 and fails here too.
    if (s.logExposure.size() != 256 || s.densityCurves.size() != 768 || s.channelDensity.size() != 243 ||
        s.spectralValid.size() != 81)
        throwError(s.stock + QStringLiteral(": a pack's tables are not the sizes the engine reads"));

    // Runs after the required tables have passed. A dropped list is empty from here on, so users
    // of densityMax and densityMin have to allow for that, as atTemperature and densityAboveBase
    // do.
    dropUnlessSized(s.densityMax, {3}, s.stock, "densityMax");
    dropUnlessSized(s.densityMin, {3}, s.stock, "densityMin");
    dropUnlessSized(s.sensitivity, {243}, s.stock, "sensitivity");
    // An absent baseDensity is accepted silently, while the three lists above also warn when they
    // are missing.
    dropUnlessSized(s.baseDensity, {0, 81}, s.stock, "baseDensity");

    const QJsonValue model = root.value(QLatin1String("curveModel"));
    if (model.isObject())
        s.curveModel = curveModelOf(model.toObject(), s.stock);

    const QJsonValue defaults = root.value(QLatin1String("defaults"));
    if (defaults.isObject()) {
        const QJsonObject d = defaults.toObject();
        const QJsonValue couplers = d.value(QLatin1String("dirCouplers"));
        if (couplers.isObject())
            s.dirCouplers = dirCouplersOf(couplers.toObject());
        const QJsonValue halation = d.value(QLatin1String("halation"));
        if (halation.isObject()) {
            s.halation = halationOf(halation.toObject());
            // This flag sits in the same JSON object but belongs to the stock itself, so
            // halationOf doesn't read it.
            s.halationOnByDefault = boolOf(halation.toObject(), "onByDefault");
        }
        const QJsonValue grain = d.value(QLatin1String("grain"));
        if (grain.isObject())
            s.grain = grainOf(grain.toObject());
    }

    const QJsonValue matrix = root.value(QLatin1String("rgbToXYZ"));
    if (matrix.isArray()) {
        const QJsonArray a = matrix.toArray();
        const bool allNumbers =
            std::all_of(a.begin(), a.end(), [](const QJsonValue &e) { return e.isDouble(); });
        // The matrix is taken whole or not at all: a zero in place of a bad entry would still look
        // like a matrix but give wrong colours.
        if (a.size() == 9 && allNumbers) {
            Matrix3 m{};
            // The file lists it row by row, so entry 5 is row 1, column 2. Writing through at()
            // keeps this independent of how Matrix3 stores its values.
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    at(m, row, col) = float(a.at(row * 3 + col).toDouble());
            s.rgbToXYZ = m;
        }
    }

    const QJsonValue table = root.value(QLatin1String("tcLut"));
    if (table.isObject()) {
        const QJsonObject t = table.toObject();
        s.tcLutFile = stringOf(t, "file");
        s.tcLutSize = intOf(t, "size");
        const QJsonValue channels = t.value(QLatin1String("channels"));
        // A missing channel count throws as well. A stock without a tcLut object passes, and its
        // empty tcLutFile makes FilmPack::tcLut throw if the table is asked for. The size is
        // range-checked there, not here.
        if (!channels.isDouble() || channels.toDouble() != 3.0)
            throwError(s.stock + QStringLiteral(": a tcLut has to have three channels"));
    }

    const QJsonValue filters = root.value(QLatin1String("lensFilters"));
    if (filters.isArray()) {
        for (const QJsonValue &f : filters.toArray())
            s.lensFilters.push_back(lensFilterOf(f));
    }
    s.gradeSoftest = optionalFloatOf(root, "gradeSoftest");
    s.gradeDefault = optionalFloatOf(root, "gradeDefault");
    const QJsonValue processing = root.value(QLatin1String("processing"));
    if (processing.isObject())
        s.processing = processingOf(processing.toObject());
    // Kept at whatever length the file has; frameSizeMm uses it only when it holds exactly two
    // values.
    s.frameMM = floatsOf(root, "frameMM");
    return s;
}

// The pointer leads into this stock's own list, so it is valid only while the stock lives and the
// list is unchanged. No id and an unknown id both give null, which FilmPack::tcLut takes as no
// filter. Among equal ids the first wins.
const LensFilter *FilmStock::lensFilter(const std::optional<QString> &id) const
{
    if (!id)
        return nullptr;
    for (const LensFilter &f : lensFilters) {
        if (f.id == *id)
            return &f;
    }
    return nullptr;
}

// Takes Celsius but answers in whole degrees Fahrenheit: 38 becomes 100.4 and then 100. Without a
// request it aims for normalC. The result is the nearest listed temperature, not the requested
// one, or normalC if none are listed.
std::optional<int> FilmStock::processingTemperature(std::optional<double> celsius) const
{
    if (!processing)
        return std::nullopt;
    const double target = celsius ? *celsius : double(processing->normalC);
    const double chosen =
        processing->temperaturesC.empty()
            ? double(processing->normalC)
            : double(processing->temperaturesC[nearestIndex(processing->temperaturesC, target)]);
    // A wild value in a stock file must not overflow the conversion.
    const double fahrenheit = std::clamp(chosen * 9.0 / 5.0 + 32.0, -1e6, 1e6);
    // The clamp bounds infinities but lets NaN through, so NaN needs its own test before the
    // conversion to int.
    return std::isnan(fahrenheit) ? 32 : int(std::round(fahrenheit));
}

FilmStock FilmStock::atTemperature(std::optional<double> celsius) const
{
    FilmStock copy = *this;
    // Without a requested temperature, or when sets and temperatures can't be paired one to one,
    // the copy keeps the stock's own curves.
    if (!processing || !celsius || processing->temperaturesC.empty() ||
        processing->densityCurves.size() != processing->temperaturesC.size())
        return copy;
    const std::vector<float> &set =
        processing->densityCurves[nearestIndex(processing->temperaturesC, *celsius)];
    // A set of another length would break the 768 values that parsing guaranteed, so it is not
    // used.
    if (set.size() != densityCurves.size())
        return copy;
    copy.densityCurves = set;
    // densityMax may be empty if parsing dropped it, so it is brought to three entries before
    // being written. It has to be recomputed because the old maxima describe the replaced curves.
    copy.densityMax.resize(3, 0.0f);
    for (size_t c = 0; c < 3; ++c) {
        // Starting from minus infinity gives the true maximum even if all values of a channel are
        // negative.
        float top = -std::numeric_limits<float>::infinity();
        // Channels are interleaved, so channel 1 reads entries 1, 4, 7 and so on.
        for (size_t i = c; i < set.size(); i += 3)
            top = std::max(top, set[i]);
        copy.densityMax[c] = top;
    }
    return copy;
}

std::pair<double, double> FilmStock::frameSizeMm(double defaultLong, double defaultShort) const
{
    if (frameMM.size() != 2)
        return {defaultLong, defaultShort};
    const double a = frameMM[0];
    const double b = frameMM[1];
    // The order in the file doesn't matter: 24, 36 and 36, 24 both give a long side of 36. The
    // defaults above are returned as passed, without sorting.
    return {std::max(a, b), std::min(a, b)};
}

std::vector<float> FilmStock::densityAboveBase() const
{
    std::vector<float> out = densityCurves;
    for (size_t i = 0; i < out.size(); ++i) {
        // Entry 7 belongs to channel 1. With a minimum of 0.2 there, a density of 1.2 becomes 1.0.
        // If densityMin was dropped, the curves come back unchanged.
        const size_t c = i % 3;
        if (c < densityMin.size())
            out[i] -= densityMin[c];
    }
    return out;
}

double startingGrade(const FilmStock *paper)
{
    // Tests whether a grade is listed, not its value, so a listed 0 is returned as 0. A null paper
    // gets 115 as well.
    return paper && paper->gradeDefault ? double(*paper->gradeDefault) : 115.0;
}

float softestGrade(const FilmStock &paper)
{
    return paper.gradeSoftest.value_or(180.0f);
}
