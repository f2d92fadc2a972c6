#include "recipe/RecipeJson.h"

#include "recipe/CurvesJson.h"
#include "recipe/FrameGeometryJson.h"
#include "recipe/JsonFields.h"
#include "recipe/LocalEditsJson.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeClamps.h"
#include "recipe/RecipeLimits.h"
#include "recipe/ToneJson.h"

#include <QJsonArray>
#include <QUuid>
#include <algorithm>

std::string newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

namespace {

// ---- Writing helpers -------------------------------------------------------

// "!(a == b)": a NaN differs from every default and is written (as null).
bool differs(double value, double usual)
{
    return !(value == usual);
}

QJsonObject glowLookToJson(const GlowLook &g)
{
    const QJsonObject bloom{{"enabled", g.bloom.enabled},
                            {"amount", jsonNumber(g.bloom.amount)},
                            {"size", jsonNumber(g.bloom.size)},
                            {"threshold", jsonNumber(g.bloom.threshold)},
                            {"softness", jsonNumber(g.bloom.softness)},
                            {"blend", jsonString(g.bloom.blend)},
                            {"haze", jsonNumber(g.bloom.haze)}};
    const QJsonObject glow{{"enabled", g.glow.enabled},
                           {"amount", jsonNumber(g.glow.amount)},
                           {"size", jsonNumber(g.glow.size)},
                           {"threshold", jsonNumber(g.glow.threshold)}};
    const QJsonObject tint{{"r", jsonNumber(g.halation.tint.r)},
                           {"g", jsonNumber(g.halation.tint.g)},
                           {"b", jsonNumber(g.halation.tint.b)}};
    const QJsonObject halation{{"enabled", g.halation.enabled},
                               {"amount", jsonNumber(g.halation.amount)},
                               {"size", jsonNumber(g.halation.size)},
                               {"threshold", jsonNumber(g.halation.threshold)},
                               {"tint", tint},
                               {"haloOnly", g.halation.haloOnly}};
    return {{"bloom", bloom}, {"glow", glow}, {"halation", halation}};
}

GlowLook glowLookFromJson(const QJsonObject &o)
{
    GlowLook g;
    const QJsonObject bloom = o.value("bloom").toObject();
    readBool(bloom, "enabled", g.bloom.enabled);
    readDouble(bloom, "amount", g.bloom.amount);
    readDouble(bloom, "size", g.bloom.size);
    readDouble(bloom, "threshold", g.bloom.threshold);
    readDouble(bloom, "softness", g.bloom.softness);
    readString(bloom, "blend", g.bloom.blend);
    if (g.bloom.blend != "add" && g.bloom.blend != "screen" && g.bloom.blend != "lighten")
        g.bloom.blend = "lighten";
    readDouble(bloom, "haze", g.bloom.haze);

    const QJsonObject glow = o.value("glow").toObject();
    readBool(glow, "enabled", g.glow.enabled);
    readDouble(glow, "amount", g.glow.amount);
    readDouble(glow, "size", g.glow.size);
    readDouble(glow, "threshold", g.glow.threshold);

    const QJsonObject halation = o.value("halation").toObject();
    readBool(halation, "enabled", g.halation.enabled);
    readDouble(halation, "amount", g.halation.amount);
    readDouble(halation, "size", g.halation.size);
    readDouble(halation, "threshold", g.halation.threshold);
    // The tint is taken only whole: all three channels or none.
    const QJsonObject tint = halation.value("tint").toObject();
    if (isFiniteNumber(tint.value("r")) && isFiniteNumber(tint.value("g")) && isFiniteNumber(tint.value("b")))
        g.halation.tint = {tint.value("r").toDouble(), tint.value("g").toDouble(),
                           tint.value("b").toDouble()};
    readBool(halation, "haloOnly", g.halation.haloOnly);
    return g;
}

const char *const borderStyleNames[] = {"none", "thin", "gallery", "square"};

QJsonArray textsToJson(const std::vector<std::string> &texts)
{
    QJsonArray array;
    for (const std::string &t : texts)
        array.append(jsonString(t));
    return array;
}

std::vector<std::string> textsFromJson(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    const qsizetype n = std::min<qsizetype>(array.size(), recipelimits::maxTextList);
    std::vector<std::string> texts;
    texts.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        texts.push_back(stringOr(array.at(i)));
    return texts;
}

QJsonObject colorMixToJson(const ColorMix &mix)
{
    const auto bands = [](const std::array<double, 8> &values) {
        QJsonArray array;
        for (double v : values)
            array.append(jsonNumber(v));
        return array;
    };
    return {
        {"hue", bands(mix.hue)}, {"saturation", bands(mix.saturation)}, {"luminance", bands(mix.luminance)}};
}

QJsonObject flashMaskToJson(const Recipe::FlashMask &m)
{
    return {{"enabled", m.enabled},
            {"range", jsonNumber(m.range)},
            {"feather", jsonNumber(m.feather)},
            {"smoothness", jsonNumber(m.smoothness)}};
}

Recipe::FlashMask flashMaskFromJson(const QJsonObject &o)
{
    Recipe::FlashMask m;
    m.enabled = boolOr(o.value("enabled"), false);
    m.range = numberOr(o.value("range"), 50);
    m.feather = numberOr(o.value("feather"), 50);
    m.smoothness = numberOr(o.value("smoothness"), 50);
    return m;
}

bool isColorGradeWritten(const ColorGrade &c)
{
    // A wheel's hue alone tints nothing, so it does not count.
    for (const GradeWheel *w : {&c.shadows, &c.midtones, &c.highlights})
        if (differs(w->saturation, 0) || differs(w->luminance, 0))
            return true;
    return differs(c.balance, 0) || differs(c.blending, 50);
}

// ---- The writer --------------------------------------------------------------

void writeFilmAndPrint(const Recipe &r, QJsonObject &o)
{
    o.insert("filmStock", jsonString(r.filmStock));
    o.insert("printStock", jsonString(r.printStock));
    o.insert("exposureEV", jsonNumber(r.exposureEV));
    o.insert("autoExposure", r.autoExposure);
    o.insert("rawAutoExposure", r.rawAutoExposure);
    o.insert("brightness", jsonNumber(r.brightness));
    o.insert("density", jsonNumber(r.density));
    o.insert("autoDensity", r.autoDensity);
    o.insert("grade", jsonNumber(r.grade));
    o.insert("autoGrade", r.autoGrade);
    o.insert("shadowGrade", jsonNumber(r.shadowGrade));
    o.insert("highlightGrade", jsonNumber(r.highlightGrade));
    o.insert("shadows", jsonNumber(r.shadows));
    o.insert("highlights", jsonNumber(r.highlights));
    o.insert("toe", jsonNumber(r.toe));
    o.insert("shoulder", jsonNumber(r.shoulder));
    o.insert("toeWidth", jsonNumber(r.toeWidth));
    o.insert("shoulderWidth", jsonNumber(r.shoulderWidth));
    o.insert("snap", jsonNumber(r.snap));
    o.insert("gradeTrim", rgbToJson(r.gradeTrim));
    o.insert("toeTrim", rgbToJson(r.toeTrim));
    o.insert("shoulderTrim", rgbToJson(r.shoulderTrim));
    o.insert("snapTrim", rgbToJson(r.snapTrim));
    o.insert("filterShiftY", jsonNumber(r.filterShiftY));
    o.insert("filterShiftM", jsonNumber(r.filterShiftM));
    o.insert("shadowCMY", cmyToJson(r.shadowCMY));
    o.insert("highlightCMY", cmyToJson(r.highlightCMY));
    o.insert("preflashExposure", jsonNumber(r.preflashExposure));
    o.insert("preflashY", jsonNumber(r.preflashY));
    o.insert("preflashM", jsonNumber(r.preflashM));
    o.insert("densityCurveGamma", jsonNumber(r.densityCurveGamma));
    o.insert("couplersEnabled", r.couplersEnabled);
    o.insert("couplersAmount", jsonNumber(r.couplersAmount));
    o.insert("couplersDiffusion", jsonNumber(r.couplersDiffusion));
    o.insert("halationEnabled", r.halationEnabled);
    o.insert("halationAmount", jsonNumber(r.halationAmount));
    o.insert("halationScale", jsonNumber(r.halationScale));
    o.insert("scatterAmount", jsonNumber(r.scatterAmount));
    o.insert("scatterScale", jsonNumber(r.scatterScale));
    o.insert("grainEnabled", r.grainEnabled);
    o.insert("grainAmount", jsonNumber(r.grainAmount));
    o.insert("grainScale", jsonNumber(r.grainScale));
    o.insert("glareEnabled", r.glareEnabled);
    o.insert("glareAmount", jsonNumber(r.glareAmount));

    if (r.noFilm)
        o.insert("noFilm", true);
    if (r.labPrinted)
        o.insert("labPrinted", true);
    if (r.convertNegative)
        o.insert("convertNegative", true);
    if (differs(r.exposureCharacter, 0))
        o.insert("exposureCharacter", jsonNumber(r.exposureCharacter));
    if (differs(r.grainTone, 0))
        o.insert("grainTone", jsonNumber(r.grainTone));
    if (differs(r.halationHue, 0))
        o.insert("halationHue", jsonNumber(r.halationHue));
    if (differs(r.halationSaturation, 1))
        o.insert("halationSaturation", jsonNumber(r.halationSaturation));
    if (r.cameraSharpness)
        o.insert("cameraSharpness", *r.cameraSharpness);
}

void writeScanOutputEffects(const Recipe &r, QJsonObject &o)
{
    o.insert("normalizeToBase", r.normalizeToBase);
    o.insert("outputColorSpace", jsonString(r.outputColorSpace));
    o.insert("gamutCompress", r.gamutCompress);
    o.insert("filmFormat", jsonString(r.filmFormat));

    if (r.lensFilter)
        o.insert("lensFilter", jsonString(*r.lensFilter));
    if (r.scanFilm)
        o.insert("scanFilm", *r.scanFilm);
    if (r.processingTemperature)
        o.insert("processingTemperature", jsonNumber(*r.processingTemperature));
    if (differs(r.polarizer, 0))
        o.insert("polarizer", jsonNumber(r.polarizer));
    if (differs(r.polarizerHalo, 0))
        o.insert("polarizerHalo", jsonNumber(r.polarizerHalo));
    if (differs(r.slideFade, 0))
        o.insert("slideFade", jsonNumber(r.slideFade));
    if (differs(r.filmRecover, 0)) {
        o.insert("filmRecover", jsonNumber(r.filmRecover));
        if (differs(r.filmRecoverRange, 50))
            o.insert("filmRecoverRange", jsonNumber(r.filmRecoverRange));
    }
    if (differs(r.intensity, 100))
        o.insert("intensity", jsonNumber(r.intensity));
    if (!r.labScan.empty())
        o.insert("labScan", jsonString(r.labScan));
    if (!r.slideScanner.empty())
        o.insert("slideScanner", jsonString(r.slideScanner));
    const ScanCorrection &sc = r.scanCorrection;
    if (!(sc == ScanCorrection{}))
        o.insert("scanCorrection", QJsonObject{{"density", sc.density},
                                               {"cyan", sc.cyan},
                                               {"magenta", sc.magenta},
                                               {"yellow", sc.yellow},
                                               {"contrast", sc.contrast},
                                               {"saturation", sc.saturation}});
    if (differs(r.dust.amount, 0) || differs(r.dust.hair, 0) || r.dust.seed != 0)
        o.insert("dust", QJsonObject{{"amount", jsonNumber(r.dust.amount)},
                                     {"hair", jsonNumber(r.dust.hair)},
                                     {"seed", r.dust.seed}});
    if (r.effects)
        o.insert("effects", glowLookToJson(*r.effects));
    if (r.border.style != Recipe::Border::None || !r.border.frame.empty()) {
        const int style = r.border.style;
        QJsonObject border{{"style", style >= 1 && style <= 3 ? borderStyleNames[style] : "none"},
                           {"color", r.border.color ? "black" : "white"}};
        if (!r.border.frame.empty())
            border.insert("frame", jsonString(r.border.frame));
        o.insert("border", border);
    }
}

void writeRawToneColourLens(const Recipe &r, QJsonObject &o)
{
    if (!(r.digital == BasicTone{}))
        o.insert("digital", digitalToneToJson(r.digital));
    if (!(r.filmBasic == BasicTone{}))
        o.insert("filmBasic", basicToneToJson(r.filmBasic));
    const std::pair<const char *, double> plain[] = {{"aiDenoise", r.aiDenoise},
                                                     {"highlightRecovery", r.highlightRecovery},
                                                     {"dehaze", r.dehaze},
                                                     {"clarity", r.clarity},
                                                     {"punch", r.punch},
                                                     {"colorContrast", r.colorContrast},
                                                     {"lensVignetting", r.lensVignetting},
                                                     {"luminanceNoise", r.luminanceNoise},
                                                     {"vibrance", r.vibrance},
                                                     {"saturation", r.saturation}};
    for (const auto &[key, value] : plain)
        if (differs(value, 0))
            o.insert(QLatin1String(key), jsonNumber(value));
    if (differs(r.vignette, 0)) {
        o.insert("vignette", jsonNumber(r.vignette));
        o.insert("vignetteMidpoint", jsonNumber(r.vignetteMidpoint));
        if (differs(r.vignetteFeather, 50))
            o.insert("vignetteFeather", jsonNumber(r.vignetteFeather));
    }
    if (!(r.flashMask == Recipe::FlashMask{}))
        o.insert("flashMask", flashMaskToJson(r.flashMask));
    if (!(r.recoveryMask == Recipe::FlashMask{}))
        o.insert("recoveryMask", flashMaskToJson(r.recoveryMask));
    if (!(r.colorMix == ColorMix{}))
        o.insert("colorMix", colorMixToJson(r.colorMix));
    const std::pair<const char *, const std::string *> texts[] = {{"cameraProfile", &r.cameraProfile},
                                                                  {"lensProfile", &r.lensProfile},
                                                                  {"toneMapper", &r.toneMapper},
                                                                  {"rawDemosaic", &r.rawDemosaic}};
    for (const auto &[key, value] : texts)
        if (!value->empty())
            o.insert(QLatin1String(key), jsonString(*value));
    if (!r.lensCorrection)
        o.insert("lensCorrection", false);
    if (!r.noiseReduction)
        o.insert("noiseReduction", false);
    if (!r.rawAutoMatch)
        o.insert("rawAutoMatch", false);
    if (r.removeChromaticAberration)
        o.insert("removeChromaticAberration", true);
    if (differs(r.colorNoise, 25))
        o.insert("colorNoise", jsonNumber(r.colorNoise));
    if (r.infrared != 0)
        o.insert("infrared", r.infrared);
    if (r.skinTone.picked) {
        const Recipe::SkinTone &s = r.skinTone;
        o.insert("skinTone", QJsonObject{{"picked", true},
                                         {"hue", jsonNumber(s.hue)},
                                         {"chroma", jsonNumber(s.chroma)},
                                         {"lightness", jsonNumber(s.lightness)},
                                         {"range", jsonNumber(s.range)},
                                         {"hueUniformity", jsonNumber(s.hueUniformity)},
                                         {"saturationUniformity", jsonNumber(s.saturationUniformity)},
                                         {"lightnessUniformity", jsonNumber(s.lightnessUniformity)},
                                         {"lightnessEven", jsonNumber(s.lightnessEven)}});
    }
    if (r.channelMixer != Recipe{}.channelMixer) {
        QJsonArray mixer;
        for (double v : r.channelMixer)
            mixer.append(jsonNumber(v));
        o.insert("channelMixer", mixer);
    }
    if (r.rawHighlights != "opposed")
        o.insert("rawHighlights", jsonString(r.rawHighlights));
    if (!(r.filmicHighlights == filmichl::Settings{})) {
        const filmichl::Settings &f = r.filmicHighlights;
        o.insert("filmicHighlights", QJsonObject{{"threshold", jsonNumber(f.threshold)},
                                                 {"transition", jsonNumber(f.transition)},
                                                 {"bloomReconstruct", jsonNumber(f.bloomReconstruct)},
                                                 {"grayColorful", jsonNumber(f.grayColorful)},
                                                 {"structureTexture", jsonNumber(f.structureTexture)},
                                                 {"noise", jsonNumber(f.noise)},
                                                 {"iterations", f.iterations},
                                                 {"fillHue", jsonNumber(f.fillHue)},
                                                 {"fillAmount", jsonNumber(f.fillAmount)}});
    }
}

void writeDetailGradingCurvesGeometry(const Recipe &r, QJsonObject &o)
{
    if (!r.frameGeometry.isDefault())
        o.insert("frameGeometry", frameGeometryToJson(r.frameGeometry));
    if (r.curves)
        o.insert("curves", printCurvesToJson(*r.curves));
    if (r.rawCurves)
        o.insert("rawCurves", printCurvesToJson(*r.rawCurves));
    if (!(r.parametricCurve == ParametricCurve{}))
        o.insert("parametricCurve", parametricCurveToJson(r.parametricCurve));
    if (!r.panelsOff.empty())
        o.insert("panelsOff", textsToJson(r.panelsOff));

    const Recipe::DynamicRange &dr = r.dynamicRange;
    if (!(dr == Recipe::DynamicRange{})) {
        QJsonObject d{{"amount", jsonNumber(dr.amount)},
                      {"highlights", jsonNumber(dr.highlights)},
                      {"shadows", jsonNumber(dr.shadows)}};
        if (differs(dr.smartContrast, 0))
            d.insert("smartContrast", jsonNumber(dr.smartContrast));
        o.insert("dynamicRange", d);
    }

    const Recipe::Sharpening &sh = r.sharpening;
    if (!(sh == Recipe::Sharpening{})) {
        QJsonObject s{{"amount", jsonNumber(sh.amount)},
                      {"radius", jsonNumber(sh.radius)},
                      {"masking", jsonNumber(sh.masking)}};
        if (differs(sh.highPass, 0) || differs(sh.highPassRadius, 4) || sh.highPassSoft) {
            s.insert("highPass", jsonNumber(sh.highPass));
            s.insert("highPassRadius", jsonNumber(sh.highPassRadius));
            s.insert("highPassSoft", sh.highPassSoft);
        }
        o.insert("sharpening", s);
    }

    const LocalContrast &lc = r.localContrast;
    if (!(lc == LocalContrast{})) {
        QJsonObject l{{"shadows", jsonNumber(lc.shadows)},
                      {"midtones", jsonNumber(lc.midtones)},
                      {"highlights", jsonNumber(lc.highlights)},
                      {"fine", jsonNumber(lc.fine)}};
        const std::pair<const char *, double> radii[] = {{"clarityRadius", lc.clarityRadius},
                                                         {"punchRadius", lc.punchRadius},
                                                         {"shadowsRadius", lc.shadowsRadius},
                                                         {"midtonesRadius", lc.midtonesRadius},
                                                         {"highlightsRadius", lc.highlightsRadius}};
        const bool anyRadius = std::any_of(std::begin(radii), std::end(radii),
                                           [](const auto &entry) { return differs(entry.second, 50); });
        if (anyRadius)
            for (const auto &[key, value] : radii)
                l.insert(QLatin1String(key), jsonNumber(value));
        o.insert("localContrast", l);
    }

    const HdrTone &h = r.hdrTone;
    if (h.active) {
        QJsonObject merge{{"sources", textsToJson(h.sources)},
                          {"darkBlend", jsonNumber(h.darkBlend)},
                          {"edges", jsonNumber(h.edges)},
                          {"shadowNoise", jsonNumber(h.shadowNoise)},
                          {"deghost", h.deghost},
                          {"align", h.align},
                          {"baked", h.baked}};
        o.insert("hdrTone", QJsonObject{{"active", true},
                                        {"automatic", h.automatic},
                                        {"values", hdrToneValuesToJson(h.values)},
                                        {"auto", hdrToneValuesToJson(h.autoValues)},
                                        {"merge", merge}});
    }

    const Defringe &df = r.defringe;
    if (!(df == Defringe{})) {
        QJsonObject d{{"purpleAmount", jsonNumber(df.purpleAmount)},
                      {"purpleHue", jsonNumber(df.purpleHue)},
                      {"greenAmount", jsonNumber(df.greenAmount)},
                      {"greenHue", jsonNumber(df.greenHue)}};
        if (differs(df.edgeHalo, 0))
            d.insert("edgeHalo", jsonNumber(df.edgeHalo));
        if (differs(df.edgeColor, 0))
            d.insert("edgeColor", jsonNumber(df.edgeColor));
        if (differs(df.edgeWidth, 50))
            d.insert("edgeWidth", jsonNumber(df.edgeWidth));
        o.insert("defringe", d);
    }

    const ColorGrade &cg = r.colorGrade;
    if (isColorGradeWritten(cg))
        o.insert("colorGrade", QJsonObject{{"shadows", gradeWheelToJson(cg.shadows)},
                                           {"midtones", gradeWheelToJson(cg.midtones)},
                                           {"highlights", gradeWheelToJson(cg.highlights)},
                                           {"balance", jsonNumber(cg.balance)},
                                           {"blending", jsonNumber(cg.blending)}});

    const Calibration &c = r.calibration;
    if (!(c == Calibration{}))
        o.insert("calibration", QJsonObject{{"redHue", jsonNumber(c.redHue)},
                                            {"redSaturation", jsonNumber(c.redSaturation)},
                                            {"greenHue", jsonNumber(c.greenHue)},
                                            {"greenSaturation", jsonNumber(c.greenSaturation)},
                                            {"blueHue", jsonNumber(c.blueHue)},
                                            {"blueSaturation", jsonNumber(c.blueSaturation)},
                                            {"shadowsTint", jsonNumber(c.shadowsTint)}});
}

// ---- Reading helpers ---------------------------------------------------------

void readScanCorrection(const QJsonObject &o, ScanCorrection &sc)
{
    sc.density = intOr(o.value("density"), 0);
    sc.cyan = intOr(o.value("cyan"), 0);
    sc.magenta = intOr(o.value("magenta"), 0);
    sc.yellow = intOr(o.value("yellow"), 0);
    sc.contrast = intOr(o.value("contrast"), 0);
    sc.saturation = std::clamp(intOr(o.value("saturation"), 0), -9, 9);
}

void readDust(const QJsonObject &o, Recipe::Dust &dust)
{
    dust.amount = numberOr(o.value("amount"), 0);
    dust.seed = intOr(o.value("seed"), 0);
    // Older files have no hair count: their hairs came with the dust amount.
    dust.hair = o.contains("hair") ? numberOr(o.value("hair"), 0) : dust.amount;
}

void readBorder(const QJsonObject &o, Recipe::Border &border)
{
    const QString style = o.value("style").toString();
    border.style = Recipe::Border::None;
    for (int i = 1; i <= 3; ++i)
        if (style == QLatin1String(borderStyleNames[i]))
            border.style = i;
    // The British spelling of older files counts only when "color" is missing.
    const QJsonValue colour = o.contains("color") ? o.value("color") : o.value("colour");
    border.color = colour.toString() == QLatin1String("black");
    border.frame = stringOr(o.value("frame"));
}

void readSkinTone(const QJsonObject &o, Recipe::SkinTone &s)
{
    s.picked = boolOr(o.value("picked"), false);
    s.hue = numberOr(o.value("hue"), 0);
    s.chroma = numberOr(o.value("chroma"), 0);
    s.lightness = numberOr(o.value("lightness"), 0);
    s.range = std::clamp(numberOr(o.value("range"), 30), 5.0, 90.0);
    s.hueUniformity = std::clamp(numberOr(o.value("hueUniformity"), 0), 0.0, 100.0);
    s.saturationUniformity = std::clamp(numberOr(o.value("saturationUniformity"), 0), 0.0, 100.0);
    s.lightnessUniformity = std::clamp(numberOr(o.value("lightnessUniformity"), 0), 0.0, 100.0);
    s.lightnessEven = std::clamp(numberOr(o.value("lightnessEven"), 0), 0.0, 100.0);
}

void readFilmicHighlights(const QJsonObject &o, filmichl::Settings &f)
{
    f.threshold = numberOr(o.value("threshold"), f.threshold);
    f.transition = numberOr(o.value("transition"), f.transition);
    f.bloomReconstruct = numberOr(o.value("bloomReconstruct"), f.bloomReconstruct);
    f.grayColorful = numberOr(o.value("grayColorful"), f.grayColorful);
    f.structureTexture = numberOr(o.value("structureTexture"), f.structureTexture);
    f.noise = numberOr(o.value("noise"), f.noise);
    f.iterations = intOr(o.value("iterations"), f.iterations);
    f.fillHue = std::clamp(numberOr(o.value("fillHue"), f.fillHue), 0.0, 360.0);
    f.fillAmount = std::clamp(numberOr(o.value("fillAmount"), f.fillAmount), 0.0, 100.0);
}

void readHdrTone(const QJsonObject &o, HdrTone &h)
{
    h.active = boolOr(o.value("active"), true);
    h.automatic = boolOr(o.value("automatic"), false);
    h.values = hdrToneValuesFromJson(o.value("values").toObject());
    h.autoValues = hdrToneValuesFromJson(o.value("auto").toObject());
    const QJsonObject merge = o.value("merge").toObject();
    h.sources = textsFromJson(merge.value("sources"));
    h.darkBlend = numberOr(merge.value("darkBlend"), 30);
    h.edges = numberOr(merge.value("edges"), 50);
    h.shadowNoise = numberOr(merge.value("shadowNoise"), 0.65);
    h.deghost = intOr(merge.value("deghost"), 2);
    h.align = boolOr(merge.value("align"), true);
    h.baked = boolOr(merge.value("baked"), false);
}

void readDynamicRange(const QJsonObject &d, Recipe::DynamicRange &range)
{
    range.amount = numberOr(d.value("amount"), 0);
    range.highlights = numberOr(d.value("highlights"), 0);
    range.shadows = numberOr(d.value("shadows"), 0);
    range.smartContrast = numberOr(d.value("smartContrast"), 0);
}

void readSharpening(const QJsonObject &s, Recipe::Sharpening &sharpening)
{
    readDouble(s, "amount", sharpening.amount);
    readDouble(s, "radius", sharpening.radius);
    readDouble(s, "masking", sharpening.masking);
    readDouble(s, "highPass", sharpening.highPass);
    readDouble(s, "highPassRadius", sharpening.highPassRadius);
    readBool(s, "highPassSoft", sharpening.highPassSoft);
}

void readLocalContrast(const QJsonObject &l, LocalContrast &lc)
{
    lc.shadows = numberOr(l.value("shadows"), 0);
    lc.midtones = numberOr(l.value("midtones"), 0);
    lc.highlights = numberOr(l.value("highlights"), 0);
    lc.fine = numberOr(l.value("fine"), 0);
    lc.clarityRadius = numberOr(l.value("clarityRadius"), 50);
    lc.punchRadius = numberOr(l.value("punchRadius"), 50);
    lc.shadowsRadius = numberOr(l.value("shadowsRadius"), 50);
    lc.midtonesRadius = numberOr(l.value("midtonesRadius"), 50);
    lc.highlightsRadius = numberOr(l.value("highlightsRadius"), 50);
}

void readDefringe(const QJsonObject &d, Defringe &defringe)
{
    readDouble(d, "purpleAmount", defringe.purpleAmount);
    readDouble(d, "purpleHue", defringe.purpleHue);
    readDouble(d, "greenAmount", defringe.greenAmount);
    readDouble(d, "greenHue", defringe.greenHue);
    readDouble(d, "edgeHalo", defringe.edgeHalo);
    readDouble(d, "edgeColor", defringe.edgeColor);
    readDouble(d, "edgeWidth", defringe.edgeWidth);
}

void readColorGrade(const QJsonObject &c, ColorGrade &grade)
{
    grade.shadows = gradeWheelFromJson(c, "shadows");
    grade.midtones = gradeWheelFromJson(c, "midtones");
    grade.highlights = gradeWheelFromJson(c, "highlights");
    grade.balance = numberOr(c.value("balance"), 0);
    grade.blending = numberOr(c.value("blending"), 50);
}

void readCalibration(const QJsonObject &c, Calibration &cal)
{
    cal.redHue = numberOr(c.value("redHue"), 0);
    cal.redSaturation = numberOr(c.value("redSaturation"), 0);
    cal.greenHue = numberOr(c.value("greenHue"), 0);
    cal.greenSaturation = numberOr(c.value("greenSaturation"), 0);
    cal.blueHue = numberOr(c.value("blueHue"), 0);
    cal.blueSaturation = numberOr(c.value("blueSaturation"), 0);
    cal.shadowsTint = numberOr(c.value("shadowsTint"), 0);
}

// The stocks, the road and what lies in front of the film.
void readFilmAndExposure(const QJsonObject &o, Recipe &r)
{
    readString(o, "filmStock", r.filmStock);
    readString(o, "printStock", r.printStock);
    readBool(o, "noFilm", r.noFilm);
    if (o.value("digital").isObject())
        digitalToneFromJson(o.value("digital").toObject(), r.digital);
    if (o.value("filmBasic").isObject())
        r.filmBasic = basicToneFromJson(o.value("filmBasic").toObject());
    readDouble(o, "exposureEV", r.exposureEV);
    readDouble(o, "polarizer", r.polarizer);
    readDouble(o, "polarizerHalo", r.polarizerHalo);
    readBool(o, "autoExposure", r.autoExposure);
    readBool(o, "rawAutoExposure", r.rawAutoExposure);
    if (o.value("lensFilter").isString())
        r.lensFilter = o.value("lensFilter").toString().toStdString();
    r.exposureGradients = exposureGradientsFromJson(o.value("exposureGradients"));
    if (o.value("frameGeometry").isObject())
        r.frameGeometry = frameGeometryFromJson(o.value("frameGeometry").toObject());
    r.geometryActive = !r.frameGeometry.isDefault();
}

// The print's tone and filters, and the negative's development.
void readPrintAndNegative(const QJsonObject &o, Recipe &r)
{
    readDouble(o, "brightness", r.brightness);
    readDouble(o, "density", r.density);
    readBool(o, "autoDensity", r.autoDensity);
    readDouble(o, "grade", r.grade);
    readBool(o, "autoGrade", r.autoGrade);
    readBool(o, "labPrinted", r.labPrinted);
    readBool(o, "convertNegative", r.convertNegative);
    readDouble(o, "exposureCharacter", r.exposureCharacter);
    readDouble(o, "shadowGrade", r.shadowGrade);
    readDouble(o, "highlightGrade", r.highlightGrade);
    readDouble(o, "shadows", r.shadows);
    readDouble(o, "highlights", r.highlights);
    readDouble(o, "toe", r.toe);
    readDouble(o, "shoulder", r.shoulder);
    readDouble(o, "toeWidth", r.toeWidth);
    readDouble(o, "shoulderWidth", r.shoulderWidth);
    readDouble(o, "snap", r.snap);
    rgbFromJson(o, "gradeTrim", r.gradeTrim);
    rgbFromJson(o, "toeTrim", r.toeTrim);
    rgbFromJson(o, "shoulderTrim", r.shoulderTrim);
    rgbFromJson(o, "snapTrim", r.snapTrim);
    readDouble(o, "filterShiftY", r.filterShiftY);
    readDouble(o, "filterShiftM", r.filterShiftM);
    cmyFromJson(o, "shadowCMY", r.shadowCMY);
    cmyFromJson(o, "highlightCMY", r.highlightCMY);
    readDouble(o, "preflashExposure", r.preflashExposure);
    readDouble(o, "preflashY", r.preflashY);
    readDouble(o, "preflashM", r.preflashM);
    readDouble(o, "densityCurveGamma", r.densityCurveGamma);
    readBool(o, "couplersEnabled", r.couplersEnabled);
    readDouble(o, "couplersAmount", r.couplersAmount);
    readDouble(o, "couplersDiffusion", r.couplersDiffusion);
}

// Light in the film: halation, scatter, grain and glare.
void readFilmCharacter(const QJsonObject &o, Recipe &r)
{
    readBool(o, "halationEnabled", r.halationEnabled);
    readDouble(o, "halationAmount", r.halationAmount);
    readDouble(o, "halationScale", r.halationScale);
    readDouble(o, "scatterAmount", r.scatterAmount);
    readDouble(o, "scatterScale", r.scatterScale);
    if (o.value("cameraSharpness").isBool())
        r.cameraSharpness = o.value("cameraSharpness").toBool();
    readBool(o, "grainEnabled", r.grainEnabled);
    readDouble(o, "grainAmount", r.grainAmount);
    readDouble(o, "grainScale", r.grainScale);
    readDouble(o, "grainTone", r.grainTone);
    readBool(o, "glareEnabled", r.glareEnabled);
    readDouble(o, "glareAmount", r.glareAmount);
}

void readMasksCurvesAndScan(const QJsonObject &o, Recipe &r)
{
    r.masks = masksFromJson(o.value("masks"));
    if (o.value("effects").isObject())
        r.effects = glowLookFromJson(o.value("effects").toObject());
    if (o.value("curves").isObject())
        r.curves = printCurvesFromJson(o.value("curves").toObject());
    r.panelsOff = textsFromJson(o.value("panelsOff"));
    if (o.value("parametricCurve").isObject())
        r.parametricCurve = parametricCurveFromJson(o.value("parametricCurve").toObject());
    if (o.value("rawCurves").isObject()) {
        r.rawCurves = printCurvesFromJson(o.value("rawCurves").toObject());
    } else if (r.curves && boolOr(o.value("noFilm"), false)) {
        // Older RAW Edit recipes kept their curves under "curves".
        r.rawCurves = std::move(r.curves);
        r.curves.reset();
    }
    if (o.value("scanFilm").isBool())
        r.scanFilm = o.value("scanFilm").toBool();
    readString(o, "labScan", r.labScan);
    readString(o, "slideScanner", r.slideScanner);
    readDouble(o, "slideFade", r.slideFade);
    readDouble(o, "intensity", r.intensity);
    r.intensity = std::clamp(r.intensity, 0.0, 150.0);
    readDouble(o, "aiDenoise", r.aiDenoise);
    r.spots = spotsFromJson(o.value("spots"));
    if (o.value("dust").isObject())
        readDust(o.value("dust").toObject(), r.dust);
    if (o.value("scanCorrection").isObject())
        readScanCorrection(o.value("scanCorrection").toObject(), r.scanCorrection);
}

void readOutputAndLightMasks(const QJsonObject &o, Recipe &r)
{
    readBool(o, "normalizeToBase", r.normalizeToBase);
    readString(o, "outputColorSpace", r.outputColorSpace);
    readBool(o, "gamutCompress", r.gamutCompress);
    readString(o, "filmFormat", r.filmFormat);
    if (isFiniteNumber(o.value("processingTemperature")))
        r.processingTemperature = o.value("processingTemperature").toDouble();
    readDouble(o, "highlightRecovery", r.highlightRecovery);
    readDouble(o, "dehaze", r.dehaze);
    readDouble(o, "vignette", r.vignette);
    readDouble(o, "vignetteMidpoint", r.vignetteMidpoint);
    readDouble(o, "vignetteFeather", r.vignetteFeather);
    if (o.value("flashMask").isObject())
        r.flashMask = flashMaskFromJson(o.value("flashMask").toObject());
    if (o.value("recoveryMask").isObject())
        r.recoveryMask = flashMaskFromJson(o.value("recoveryMask").toObject());
}

// The colour mixer, the camera profile, the lens and the noise.
void readColourLensAndNoise(const QJsonObject &o, Recipe &r)
{
    if (o.value("colorMix").isObject()) {
        const QJsonObject mix = o.value("colorMix").toObject();
        mixerBandsFromJson(mix, "hue", r.colorMix.hue);
        mixerBandsFromJson(mix, "saturation", r.colorMix.saturation);
        mixerBandsFromJson(mix, "luminance", r.colorMix.luminance);
    }
    readString(o, "cameraProfile", r.cameraProfile);
    readBool(o, "lensCorrection", r.lensCorrection);
    readBool(o, "removeChromaticAberration", r.removeChromaticAberration);
    readDouble(o, "lensVignetting", r.lensVignetting);
    readString(o, "lensProfile", r.lensProfile);
    readBool(o, "noiseReduction", r.noiseReduction);
    readDouble(o, "colorNoise", r.colorNoise);
    readDouble(o, "luminanceNoise", r.luminanceNoise);
    r.colorNoise = std::clamp(r.colorNoise, 0.0, 100.0);
    r.luminanceNoise = std::clamp(r.luminanceNoise, 0.0, 100.0);
}

// RAW Edit's scene edits and its RAW decode choices.
void readSceneAndRaw(const QJsonObject &o, Recipe &r)
{
    readDouble(o, "clarity", r.clarity);
    readDouble(o, "punch", r.punch);
    readDouble(o, "colorContrast", r.colorContrast);
    if (o.value("skinTone").isObject())
        readSkinTone(o.value("skinTone").toObject(), r.skinTone);
    if (o.value("infrared").isDouble()) {
        const int infrared = intOr(o.value("infrared"), 0);
        r.infrared = (infrared == 12 || infrared == 21 || infrared == 25) ? infrared : 0;
    }
    const QJsonArray mixer = o.value("channelMixer").toArray();
    if (mixer.size() == 9)
        for (int i = 0; i < 9; ++i)
            r.channelMixer[size_t(i)] = std::clamp(numberOr(mixer.at(i), 0), -200.0, 200.0);
    readString(o, "rawHighlights", r.rawHighlights);
    if (o.value("filmicHighlights").isObject())
        readFilmicHighlights(o.value("filmicHighlights").toObject(), r.filmicHighlights);
    readString(o, "toneMapper", r.toneMapper);
    readBool(o, "rawAutoMatch", r.rawAutoMatch);
    readString(o, "rawDemosaic", r.rawDemosaic);
    if (o.value("dynamicRange").isObject())
        readDynamicRange(o.value("dynamicRange").toObject(), r.dynamicRange);
    readDouble(o, "filmRecover", r.filmRecover);
    readDouble(o, "filmRecoverRange", r.filmRecoverRange);
}

void readDetailGradingAndBorder(const QJsonObject &o, Recipe &r)
{
    readDouble(o, "halationSaturation", r.halationSaturation);
    readDouble(o, "halationHue", r.halationHue);
    if (o.value("sharpening").isObject())
        readSharpening(o.value("sharpening").toObject(), r.sharpening);
    readDouble(o, "vibrance", r.vibrance);
    readDouble(o, "saturation", r.saturation);
    if (o.value("localContrast").isObject())
        readLocalContrast(o.value("localContrast").toObject(), r.localContrast);
    if (o.value("hdrTone").isObject())
        readHdrTone(o.value("hdrTone").toObject(), r.hdrTone);
    if (o.value("defringe").isObject())
        readDefringe(o.value("defringe").toObject(), r.defringe);
    if (o.value("colorGrade").isObject())
        readColorGrade(o.value("colorGrade").toObject(), r.colorGrade);
    if (o.value("calibration").isObject())
        readCalibration(o.value("calibration").toObject(), r.calibration);
    if (o.value("border").isObject())
        readBorder(o.value("border").toObject(), r.border);
}

} // namespace

QJsonObject recipeToJson(const Recipe &r)
{
    QJsonObject o;
    writeFilmAndPrint(r, o);
    o.insert("masks", masksToJson(r.masks));
    writeScanOutputEffects(r, o);
    writeRawToneColourLens(r, o);
    writeDetailGradingCurvesGeometry(r, o);
    if (!r.exposureGradients.empty())
        o.insert("exposureGradients", exposureGradientsToJson(r.exposureGradients));
    if (!r.spots.empty())
        o.insert("spots", spotsToJson(r.spots));
    return o;
}

Recipe recipeFromJson(const QJsonObject &o, std::vector<std::string> *cuts)
{
    Recipe r;
    readFilmAndExposure(o, r);
    readPrintAndNegative(o, r);
    readFilmCharacter(o, r);
    readMasksCurvesAndScan(o, r);
    readOutputAndLightMasks(o, r);
    readColourLensAndNoise(o, r);
    readSceneAndRaw(o, r);
    readDetailGradingAndBorder(o, r);
    clampToControlRanges(r);
    std::vector<std::string> trimmed = recipelimits::trimToBudgets(r);
    if (cuts) {
        std::vector<std::string> listed = recipelimits::listCuts(o);
        cuts->insert(cuts->end(), listed.begin(), listed.end());
        cuts->insert(cuts->end(), trimmed.begin(), trimmed.end());
    }
    return r;
}
