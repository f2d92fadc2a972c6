#include "recipe/ToneJson.h"

#include "recipe/JsonFields.h"

#include <QJsonArray>
#include <algorithm>

QJsonObject rgbToJson(const RgbTriple &t)
{
    return {{"red", jsonNumber(t.red)}, {"green", jsonNumber(t.green)}, {"blue", jsonNumber(t.blue)}};
}

QJsonObject cmyToJson(const CmyTriple &t)
{
    return {
        {"cyan", jsonNumber(t.cyan)}, {"magenta", jsonNumber(t.magenta)}, {"yellow", jsonNumber(t.yellow)}};
}

void rgbFromJson(const QJsonObject &parent, const char *key, RgbTriple &t)
{
    const QJsonObject o = parent.value(QLatin1String(key)).toObject();
    readDouble(o, "red", t.red);
    readDouble(o, "green", t.green);
    readDouble(o, "blue", t.blue);
}

void cmyFromJson(const QJsonObject &parent, const char *key, CmyTriple &t)
{
    const QJsonObject o = parent.value(QLatin1String(key)).toObject();
    readDouble(o, "cyan", t.cyan);
    readDouble(o, "magenta", t.magenta);
    readDouble(o, "yellow", t.yellow);
}

QJsonObject gradeWheelToJson(const GradeWheel &w)
{
    return {{"hue", jsonNumber(w.hue)},
            {"saturation", jsonNumber(w.saturation)},
            {"luminance", jsonNumber(w.luminance)}};
}

GradeWheel gradeWheelFromJson(const QJsonObject &parent, const char *key)
{
    const QJsonObject o = parent.value(QLatin1String(key)).toObject();
    return {numberOr(o.value("hue"), 0), numberOr(o.value("saturation"), 0),
            numberOr(o.value("luminance"), 0)};
}

QJsonObject basicToneToJson(const BasicTone &t)
{
    QJsonObject o{{"contrast", jsonNumber(t.contrast)},
                  {"highlights", jsonNumber(t.highlights)},
                  {"shadows", jsonNumber(t.shadows)},
                  {"whites", jsonNumber(t.whites)},
                  {"blacks", jsonNumber(t.blacks)},
                  {"whitesRange", jsonNumber(t.whitesRange)},
                  {"lightness", jsonNumber(t.lightness)},
                  {"blacksRange", jsonNumber(t.blacksRange)},
                  {"deepness", jsonNumber(t.deepness)},
                  {"highlightsIntensity", jsonNumber(t.highlightsIntensity)},
                  {"highlightsRange", jsonNumber(t.highlightsRange)},
                  {"shadowsRange", jsonNumber(t.shadowsRange)}};
    // "!(a == b)" so that a NaN counts as different and is written.
    const auto putUnless = [&o](const char *key, double value, double usual) {
        if (!(value == usual))
            o.insert(QLatin1String(key), jsonNumber(value));
    };
    putUnless("highlightsStrength", t.highlightsStrength, 0);
    putUnless("midHighlights", t.midHighlights, 0);
    putUnless("midHighlightsRange", t.midHighlightsRange, 50);
    putUnless("wideExposure", t.wideExposure, 0);
    putUnless("broadWhite", t.broadWhite, 0);
    putUnless("deepenHighlights", t.deepenHighlights, 0);
    return o;
}

namespace {

// The eighteen members of the sub-record form (all but vibrance, saturation).
void readToneCore(const QJsonObject &o, BasicTone &t)
{
    readDouble(o, "contrast", t.contrast);
    readDouble(o, "highlights", t.highlights);
    readDouble(o, "shadows", t.shadows);
    readDouble(o, "whites", t.whites);
    readDouble(o, "blacks", t.blacks);
    readDouble(o, "whitesRange", t.whitesRange);
    readDouble(o, "midHighlights", t.midHighlights);
    readDouble(o, "midHighlightsRange", t.midHighlightsRange);
    readDouble(o, "wideExposure", t.wideExposure);
    readDouble(o, "broadWhite", t.broadWhite);
    readDouble(o, "deepenHighlights", t.deepenHighlights);
    readDouble(o, "lightness", t.lightness);
    readDouble(o, "blacksRange", t.blacksRange);
    readDouble(o, "deepness", t.deepness);
    readDouble(o, "highlightsIntensity", t.highlightsIntensity);
    readDouble(o, "highlightsStrength", t.highlightsStrength);
    readDouble(o, "highlightsRange", t.highlightsRange);
    readDouble(o, "shadowsRange", t.shadowsRange);
}

} // namespace

BasicTone basicToneFromJson(const QJsonObject &o)
{
    BasicTone t;
    readToneCore(o, t);
    return t;
}

QJsonObject digitalToneToJson(const BasicTone &t)
{
    QJsonObject o{{"contrast", jsonNumber(t.contrast)},    {"highlights", jsonNumber(t.highlights)},
                  {"shadows", jsonNumber(t.shadows)},      {"whites", jsonNumber(t.whites)},
                  {"blacks", jsonNumber(t.blacks)},        {"vibrance", jsonNumber(t.vibrance)},
                  {"saturation", jsonNumber(t.saturation)}};
    const auto putUnless = [&o](const char *key, double value, double usual) {
        if (!(value == usual))
            o.insert(QLatin1String(key), jsonNumber(value));
    };
    putUnless("whitesRange", t.whitesRange, 50);
    putUnless("midHighlightsRange", t.midHighlightsRange, 50);
    putUnless("blacksRange", t.blacksRange, 50);
    putUnless("highlightsRange", t.highlightsRange, 50);
    putUnless("shadowsRange", t.shadowsRange, 50);
    putUnless("midHighlights", t.midHighlights, 0);
    putUnless("wideExposure", t.wideExposure, 0);
    putUnless("broadWhite", t.broadWhite, 0);
    putUnless("deepenHighlights", t.deepenHighlights, 0);
    putUnless("lightness", t.lightness, 0);
    putUnless("deepness", t.deepness, 0);
    putUnless("highlightsIntensity", t.highlightsIntensity, 0);
    putUnless("highlightsStrength", t.highlightsStrength, 0);
    return o;
}

void digitalToneFromJson(const QJsonObject &o, BasicTone &t)
{
    readToneCore(o, t);
    readDouble(o, "vibrance", t.vibrance);
    readDouble(o, "saturation", t.saturation);
}

QJsonObject hdrToneValuesToJson(const HdrTone::Values &v)
{
    return {{"exposure", jsonNumber(v.exposure)},
            {"contrast", jsonNumber(v.contrast)},
            {"highlights", jsonNumber(v.highlights)},
            {"highlightsRange", jsonNumber(v.highlightsRange)},
            {"shadows", jsonNumber(v.shadows)},
            {"whites", jsonNumber(v.whites)},
            {"midHighlights", jsonNumber(v.midHighlights)},
            {"blacks", jsonNumber(v.blacks)}};
}

HdrTone::Values hdrToneValuesFromJson(const QJsonObject &o)
{
    HdrTone::Values v;
    v.exposure = numberOr(o.value("exposure"), 0);
    v.contrast = numberOr(o.value("contrast"), 0);
    v.highlights = numberOr(o.value("highlights"), 0);
    v.highlightsRange = numberOr(o.value("highlightsRange"), 50);
    v.shadows = numberOr(o.value("shadows"), 0);
    v.whites = numberOr(o.value("whites"), 0);
    v.midHighlights = numberOr(o.value("midHighlights"), 0);
    v.blacks = numberOr(o.value("blacks"), 0);
    return v;
}

void mixerBandsFromJson(const QJsonObject &o, const char *key, std::array<double, 8> &bands)
{
    const QJsonArray array = o.value(QLatin1String(key)).toArray();
    const qsizetype n = std::min<qsizetype>(array.size(), 8);
    for (qsizetype i = 0; i < n; ++i)
        bands[size_t(i)] = std::clamp(numberOr(array.at(i), 0), -100.0, 100.0);
}
