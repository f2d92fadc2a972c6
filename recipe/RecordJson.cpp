/*
 * Converts the recipe's compound fields to and from JSON, with one write and one read function per
 * kind of field, each given the field, its key and the enclosing object. Many writers leave the
 * key out when the field has its default, so the matching reader must be handed a record that
 * already holds defaults. On a missing key, readers of single records leave the field alone, while
 * list readers replace the list with whatever the conversion yields. Plain numbers go through
 * shared tables in recordnumbers, which keeps the keys of both directions the same. A default
 * written as a literal in a writer has to agree with the one in its reader.
 */
#include "recipe/RecordJson.h"

#include "recipe/CurvesJson.h"
#include "recipe/FrameGeometryJson.h"
#include "recipe/JsonFields.h"
#include "recipe/LocalEditsJson.h"
#include "recipe/RecipeLimits.h"
#include "recipe/RecordNumbers.h"
#include "recipe/ToneJson.h"

#include <QJsonArray>
#include <algorithm>

namespace recordjson {
namespace {

// "!(a == b)": a NaN differs from every default and is written.
bool differs(double value, double usual)
{
    return !(value == usual);
}

// The object under the key, when the key holds one.
std::optional<QJsonObject> objectAt(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key gives an undefined value, so it ends here just like null, a number or an
    // array. An empty object does count as present, and the caller then reads it with all its
    // members missing.
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

// Inserting under a key that is already there replaces the earlier value.
void put(QJsonObject &object, const char *key, const QJsonValue &value)
{
    object.insert(QLatin1String(key), value);
}

using recordnumbers::Number;

// A record's numbers under their keys: those written always, and the others
// where they differ from the record's default.
template <class Record, std::size_t N>
void putNumbers(const Record &record, const Number<Record> (&numbers)[N], QJsonObject &object)
{
    // One default record per record type, built on the first call and kept. Comparing with it,
    // instead of with zero, lets a field whose default is 50 be skipped at 50 and written at 0.
    static const Record defaults{};
    for (const Number<Record> &number : numbers)
        if (number.writtenAlways || differs(record.*number.value, defaults.*number.value))
            put(object, number.key, jsonNumber(record.*number.value));
}

// Each number its key holds; the others keep their values (the reader's
// fresh record holds the defaults).
template <class Record, std::size_t N>
void takeNumbers(const QJsonObject &object, const Number<Record> (&numbers)[N], Record &record)
{
    // The table holds pointers to members, so the same entry that named the field for writing
    // selects the one to fill here. No range is passed on, so limits have to be applied elsewhere.
    for (const Number<Record> &number : numbers)
        readDouble(object, number.key, record.*number.value);
}

// Every value is written, defaults included. Whether there is a look at all is decided by the
// optional in writeEffects, not by comparing values.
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

// Starts from a default look and overwrites what the object holds. A missing group turns into an
// empty object, so its fields simply keep their defaults and no separate check is needed.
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
    // Any other word, including one in different letter case, falls back to "lighten", so later
    // code sees just these three modes.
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

// The position in this array is the style number that Border stores, so the order must not change:
// style 2 is written as "gallery", and "gallery" is read back as 2.
const char *const borderStyleNames[] = {"none", "thin", "gallery", "square"};

// Writes the whole list without a limit; the cap is applied in textsFromJson.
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
    // An array of 1,500 entries yields its first 1,000. A value that is not an array becomes an
    // empty one and gives an empty list.
    const qsizetype n = std::min<qsizetype>(array.size(), recipelimits::maxTextList);
    std::vector<std::string> texts;
    texts.reserve(size_t(n));
    // Each entry adds one text whatever its type, so the entries after an unreadable one keep
    // their positions.
    for (qsizetype i = 0; i < n; ++i)
        texts.push_back(stringOr(array.at(i)));
    return texts;
}

HdrTone::Values valuesAt(const QJsonObject &o, const char *key)
{
    return hdrToneValuesFromJson(o.value(QLatin1String(key)).toObject());
}

} // namespace

// ---- Lists and geometry ------------------------------------------------------

void writeGradients(const std::vector<ExposureGradient> &gradients, const char *key, QJsonObject &o)
{
    // An empty list leaves no key behind.
    if (!gradients.empty())
        put(o, key, exposureGradientsToJson(gradients));
}

void readGradients(const QJsonObject &o, const char *key, std::vector<ExposureGradient> &gradients)
{
    // There is no check for the key: the list is replaced even when the key is missing, so
    // gradients already in the field are not kept.
    gradients = exposureGradientsFromJson(o.value(QLatin1String(key)));
}

void writeMasks(const std::vector<LocalMask> &masks, const char *key, QJsonObject &o)
{
    // Written even when the list is empty, unlike the gradients and the spots, so the key is
    // present in every object this function has handled.
    put(o, key, masksToJson(masks));
}

void readMasks(const QJsonObject &o, const char *key, std::vector<LocalMask> &masks)
{
    masks = masksFromJson(o.value(QLatin1String(key)));
}

void writeSpots(const std::vector<Spot> &spots, const char *key, QJsonObject &o)
{
    if (!spots.empty())
        put(o, key, spotsToJson(spots));
}

void readSpots(const QJsonObject &o, const char *key, std::vector<Spot> &spots)
{
    // Replaces the whole list, as the gradient reader does, rather than adding to it.
    spots = spotsFromJson(o.value(QLatin1String(key)));
}

void writeGeometry(const FrameGeometry &geometry, const char *key, QJsonObject &o)
{
    if (!geometry.isDefault())
        put(o, key, frameGeometryToJson(geometry));
}

void readGeometry(const QJsonObject &o, const char *key, FrameGeometry &geometry)
{
    // A missing or wrongly typed value leaves the geometry as it was, which matches the writer
    // leaving out a default one.
    if (const auto object = objectAt(o, key))
        geometry = frameGeometryFromJson(*object);
}

void writeTexts(const std::vector<std::string> &texts, const char *key, QJsonObject &o)
{
    if (!texts.empty())
        put(o, key, textsToJson(texts));
}

void readTexts(const QJsonObject &o, const char *key, std::vector<std::string> &texts)
{
    // A missing key empties the list, because the undefined value converts to an empty array.
    texts = textsFromJson(o.value(QLatin1String(key)));
}

// ---- The print's triples and tone ----------------------------------------------

void writeRgb(const RgbTriple &triple, const char *key, QJsonObject &o)
{
    // The triple is written without a comparison with its default, and so is the one in writeCmy.
    put(o, key, rgbToJson(triple));
}

void readRgb(const QJsonObject &o, const char *key, RgbTriple &triple)
{
    // The helper gets the parent object and the key, so it does the lookup itself and no objectAt
    // is needed here.
    rgbFromJson(o, key, triple);
}

void writeCmy(const CmyTriple &triple, const char *key, QJsonObject &o)
{
    put(o, key, cmyToJson(triple));
}

void readCmy(const QJsonObject &o, const char *key, CmyTriple &triple)
{
    cmyFromJson(o, key, triple);
}

void writeDigitalTone(const BasicTone &tone, const char *key, QJsonObject &o)
{
    if (!(tone == BasicTone{}))
        put(o, key, digitalToneToJson(tone));
}

void readDigitalTone(const QJsonObject &o, const char *key, BasicTone &tone)
{
    // This tone is filled in place, while readFilmTone assigns a complete new one. The two tones
    // also have separate converters, so a change to one format does not reach the other.
    if (const auto object = objectAt(o, key))
        digitalToneFromJson(*object, tone);
}

void writeFilmTone(const BasicTone &tone, const char *key, QJsonObject &o)
{
    if (!(tone == BasicTone{}))
        put(o, key, basicToneToJson(tone));
}

void readFilmTone(const QJsonObject &o, const char *key, BasicTone &tone)
{
    if (const auto object = objectAt(o, key))
        tone = basicToneFromJson(*object);
}

// ---- Effects and curves ---------------------------------------------------------

void writeEffects(const std::optional<GlowLook> &effects, const char *key, QJsonObject &o)
{
    // Presence is the information here: a look that holds nothing but defaults is still written,
    // because the optional is set.
    if (effects)
        put(o, key, glowLookToJson(*effects));
}

void readEffects(const QJsonObject &o, const char *key, std::optional<GlowLook> &effects)
{
    // A missing key does not clear the optional; it keeps what the caller's record held.
    if (const auto object = objectAt(o, key))
        effects = glowLookFromJson(*object);
}

void writeCurves(const std::optional<PrintCurves> &curves, const char *key, QJsonObject &o)
{
    if (curves)
        put(o, key, printCurvesToJson(*curves));
}

void readCurves(const QJsonObject &o, const char *key, std::optional<PrintCurves> &curves)
{
    // As with the effects, an object under the key, even an empty one, makes the optional hold a
    // value.
    if (const auto object = objectAt(o, key))
        curves = printCurvesFromJson(*object);
}

void writeParametric(const ParametricCurve &curve, const char *key, QJsonObject &o)
{
    if (!(curve == ParametricCurve{}))
        put(o, key, parametricCurveToJson(curve));
}

void readParametric(const QJsonObject &o, const char *key, ParametricCurve &curve)
{
    if (const auto object = objectAt(o, key))
        curve = parametricCurveFromJson(*object);
}

// ---- Scan route and output --------------------------------------------------------

void writeScanCorrection(const ScanCorrection &sc, const char *key, QJsonObject &o)
{
    // One changed value is enough to write all six, so the stored object is complete.
    if (!(sc == ScanCorrection{}))
        put(o, key,
            QJsonObject{{"density", sc.density},
                        {"cyan", sc.cyan},
                        {"magenta", sc.magenta},
                        {"yellow", sc.yellow},
                        {"contrast", sc.contrast},
                        {"saturation", sc.saturation}});
}

void readScanCorrection(const QJsonObject &parent, const char *key, ScanCorrection &sc)
{
    const auto o = objectAt(parent, key);
    if (!o)
        return;
    // Once the object exists, a missing member becomes 0 rather than keeping its old value, so the
    // result does not depend on what the record held before.
    sc.density = intOr(o->value("density"), 0);
    sc.cyan = intOr(o->value("cyan"), 0);
    sc.magenta = intOr(o->value("magenta"), 0);
    sc.yellow = intOr(o->value("yellow"), 0);
    sc.contrast = intOr(o->value("contrast"), 0);
    // Just the saturation is limited at this point: a stored 12 becomes 9 and -20 becomes -9.
    sc.saturation = std::clamp(intOr(o->value("saturation"), 0), -9, 9);
}

void writeDust(const Recipe::Dust &dust, const char *key, QJsonObject &o)
{
    // The seed counts by itself: with both amounts at 0 and a seed of 7 the object is still
    // written, so the seed survives saving.
    if (differs(dust.amount, 0) || differs(dust.hair, 0) || dust.seed != 0)
        put(o, key,
            QJsonObject{
                {"amount", jsonNumber(dust.amount)}, {"hair", jsonNumber(dust.hair)}, {"seed", dust.seed}});
}

void readDust(const QJsonObject &parent, const char *key, Recipe::Dust &dust)
{
    const auto o = objectAt(parent, key);
    if (!o)
        return;
    // The amount has to be read before the hair, which may fall back on it. With {"amount": 20}
    // the hair becomes 20 too, while {"amount": 20, "hair": 0} keeps it at 0.
    dust.amount = numberOr(o->value("amount"), 0);
    dust.seed = intOr(o->value("seed"), 0);
    // Older files have no hair count: their hairs came with the dust amount.
    dust.hair = o->contains("hair") ? numberOr(o->value("hair"), 0) : dust.amount;
}

void writeBorder(const Recipe::Border &b, const char *key, QJsonObject &o)
{
    // The colour alone does not get a border written: black with no style and no frame leaves no
    // key, and reads back as the default.
    if (b.style == Recipe::Border::None && b.frame.empty())
        return;
    const int style = b.style;
    // The range check comes before the array access, so a style number outside 1 to 3 is written
    // as "none" instead of reading past the names. A border with a frame but no style also takes
    // this way.
    QJsonObject border{{"style", style >= 1 && style <= 3 ? borderStyleNames[style] : "none"},
                       {"color", b.color ? "black" : "white"}};
    if (!b.frame.empty())
        border.insert("frame", jsonString(b.frame));
    put(o, key, border);
}

void readBorder(const QJsonObject &parent, const char *key, Recipe::Border &border)
{
    const auto o = objectAt(parent, key);
    if (!o)
        return;
    // The search starts from None and tries names 1 to 3, so "none", a missing style and an
    // unknown word all end as None.
    const QString style = o->value("style").toString();
    border.style = Recipe::Border::None;
    for (int i = 1; i <= 3; ++i)
        if (style == QLatin1String(borderStyleNames[i]))
            border.style = i;
    // The British spelling of older files counts only when "color" is missing.
    const QJsonValue colour = o->contains("color") ? o->value("color") : o->value("colour");
    // An exact match with "black" gives true; anything else, a missing colour included, means
    // white.
    border.color = colour.toString() == QLatin1String("black");
    border.frame = stringOr(o->value("frame"));
}

// ---- Colour -----------------------------------------------------------------------

void writeChannelMixer(const MatrixRows<double> &mixer, const char *key, QJsonObject &o)
{
    // The comparison is with a fresh recipe's matrix, the same one the Channel Mixer section
    // resets to.
    if (mixer == Recipe{}.channelMixer)
        return;
    QJsonArray values;
    for (double v : mixer)
        values.append(jsonNumber(v));
    put(o, key, values);
}

void readChannelMixer(const QJsonObject &o, const char *key, MatrixRows<double> &mixer)
{
    const QJsonArray values = o.value(QLatin1String(key)).toArray();
    // The matrix is taken only at exactly nine entries; with eight or ten the present one stays
    // untouched. Within a full one, an entry that is no number becomes 0, and 250 is held to 200.
    if (values.size() == 9)
        for (int i = 0; i < 9; ++i)
            mixer[size_t(i)] = std::clamp(numberOr(values.at(i), 0), -200.0, 200.0);
}

void writeInfrared(const int &infrared, const char *key, QJsonObject &o)
{
    if (infrared != 0)
        put(o, key, infrared);
}

void readInfrared(const QJsonObject &o, const char *key, int &infrared)
{
    const QJsonValue value = o.value(QLatin1String(key));
    // Text, null or a missing key leaves the setting as it is, while a number outside the known
    // three, such as 22, switches it to 0.
    if (!value.isDouble())
        return;
    const int number = intOr(value, 0);
    // The three Wratten filters the false-colour mix knows.
    infrared = (number == 12 || number == 21 || number == 25) ? number : 0;
}

void writeSkinTone(const Recipe::SkinTone &s, const char *key, QJsonObject &o)
{
    // Without a picked colour the whole record is left out, so any other changes to its numbers
    // are not saved.
    if (!s.picked)
        return;
    QJsonObject skin{{"picked", true}};
    putNumbers(s, recordnumbers::skinTone, skin);
    put(o, key, skin);
}

void readSkinTone(const QJsonObject &parent, const char *key, Recipe::SkinTone &s)
{
    // The flag and the numbers are filled in place, so a number the writer skipped as default
    // keeps the value of the record passed in.
    if (const auto o = objectAt(parent, key)) {
        readBool(*o, "picked", s.picked);
        takeNumbers(*o, recordnumbers::skinTone, s);
    }
}

void writeColorMix(const ColorMix &mix, const char *key, QJsonObject &o)
{
    if (mix == ColorMix{})
        return;
    // Keeps the order of the eight bands, since the position in the array is all that tells them
    // apart.
    const auto bands = [](const std::array<double, 8> &values) {
        QJsonArray array;
        for (double v : values)
            array.append(jsonNumber(v));
        return array;
    };
    put(o, key,
        QJsonObject{{"hue", bands(mix.hue)},
                    {"saturation", bands(mix.saturation)},
                    {"luminance", bands(mix.luminance)}});
}

void readColorMix(const QJsonObject &parent, const char *key, ColorMix &mix)
{
    const auto o = objectAt(parent, key);
    if (!o)
        return;
    // Each of the three lists is read by itself under its own key, the same keys as in the writer.
    mixerBandsFromJson(*o, "hue", mix.hue);
    mixerBandsFromJson(*o, "saturation", mix.saturation);
    mixerBandsFromJson(*o, "luminance", mix.luminance);
}

void writeColorGrade(const ColorGrade &c, const char *key, QJsonObject &o)
{
    // A wheel's hue alone tints nothing, so it does not count.
    bool written = differs(c.balance, 0) || differs(c.blending, 50);
    // The wheels are visited through pointers to avoid copies. A grade with a hue of 200 but zero
    // saturation and luminance, balance 0 and blending 50 is therefore not written, and its hue is
    // not kept.
    for (const GradeWheel *w : {&c.shadows, &c.midtones, &c.highlights})
        written = written || differs(w->saturation, 0) || differs(w->luminance, 0);
    if (written)
        put(o, key,
            QJsonObject{{"shadows", gradeWheelToJson(c.shadows)},
                        {"midtones", gradeWheelToJson(c.midtones)},
                        {"highlights", gradeWheelToJson(c.highlights)},
                        {"balance", jsonNumber(c.balance)},
                        {"blending", jsonNumber(c.blending)}});
}

void readColorGrade(const QJsonObject &parent, const char *key, ColorGrade &grade)
{
    const auto c = objectAt(parent, key);
    if (!c)
        return;
    grade.shadows = gradeWheelFromJson(*c, "shadows");
    grade.midtones = gradeWheelFromJson(*c, "midtones");
    grade.highlights = gradeWheelFromJson(*c, "highlights");
    grade.balance = numberOr(c->value("balance"), 0);
    // The fallback of 50 must equal the value writeColorGrade compares with; otherwise a skipped
    // grade and one lacking this member would differ.
    grade.blending = numberOr(c->value("blending"), 50);
}

void writeCalibration(const Calibration &c, const char *key, QJsonObject &o)
{
    // The table would already skip unchanged numbers, but without this early return a default
    // calibration could still leave an object behind.
    if (c == Calibration{})
        return;
    QJsonObject calibration;
    putNumbers(c, recordnumbers::calibration, calibration);
    put(o, key, calibration);
}

void readCalibration(const QJsonObject &parent, const char *key, Calibration &c)
{
    if (const auto o = objectAt(parent, key))
        takeNumbers(*o, recordnumbers::calibration, c);
}

// ---- Light masks, tone and detail ------------------------------------------------------

void writeLightMask(const Recipe::FlashMask &m, const char *key, QJsonObject &o)
{
    if (m == Recipe::FlashMask{})
        return;
    QJsonObject mask{{"enabled", m.enabled}};
    // The table covers the numbers; the flag is no double and so is written by hand beside them,
    // and read by hand in readLightMask.
    putNumbers(m, recordnumbers::lightMask, mask);
    put(o, key, mask);
}

void readLightMask(const QJsonObject &parent, const char *key, Recipe::FlashMask &m)
{
    if (const auto o = objectAt(parent, key)) {
        readBool(*o, "enabled", m.enabled);
        takeNumbers(*o, recordnumbers::lightMask, m);
    }
}

void writeDynamicRange(const Recipe::DynamicRange &range, const char *key, QJsonObject &o)
{
    // A default range leaves no key, and readDynamicRange then leaves the field alone, so both
    // sides agree without an entry in the file.
    if (range == Recipe::DynamicRange{})
        return;
    QJsonObject d;
    putNumbers(range, recordnumbers::dynamicRange, d);
    put(o, key, d);
}

void readDynamicRange(const QJsonObject &parent, const char *key, Recipe::DynamicRange &range)
{
    if (const auto d = objectAt(parent, key))
        takeNumbers(*d, recordnumbers::dynamicRange, range);
}

void writeSharpening(const Recipe::Sharpening &sh, const char *key, QJsonObject &o)
{
    if (sh == Recipe::Sharpening{})
        return;
    QJsonObject s{{"amount", jsonNumber(sh.amount)},
                  {"radius", jsonNumber(sh.radius)},
                  {"masking", jsonNumber(sh.masking)}};
    // The high-pass values are written together or not at all: a radius of 6 with highPass at 0
    // adds all three. The 0, 4 and false here stand for the record's defaults, so a changed
    // default must be changed here as well.
    if (differs(sh.highPass, 0) || differs(sh.highPassRadius, 4) || sh.highPassSoft) {
        s.insert("highPass", jsonNumber(sh.highPass));
        s.insert("highPassRadius", jsonNumber(sh.highPassRadius));
        s.insert("highPassSoft", sh.highPassSoft);
    }
    put(o, key, s);
}

void readSharpening(const QJsonObject &parent, const char *key, Recipe::Sharpening &sharpening)
{
    const auto s = objectAt(parent, key);
    if (!s)
        return;
    // Missing members keep the values already in the record instead of turning into 0. That
    // matters for the high-pass group, which the writer may leave out and whose radius does not
    // default to 0.
    readDouble(*s, "amount", sharpening.amount);
    readDouble(*s, "radius", sharpening.radius);
    readDouble(*s, "masking", sharpening.masking);
    readDouble(*s, "highPass", sharpening.highPass);
    readDouble(*s, "highPassRadius", sharpening.highPassRadius);
    readBool(*s, "highPassSoft", sharpening.highPassSoft);
}

void writeFilmicHighlights(const filmichl::Settings &f, const char *key, QJsonObject &o)
{
    if (f == filmichl::Settings{})
        return;
    // The iteration count is an integer, so it stands outside the table of doubles and is written
    // whenever the record is.
    QJsonObject filmic{{"iterations", f.iterations}};
    putNumbers(f, recordnumbers::filmicHighlights, filmic);
    put(o, key, filmic);
}

void readFilmicHighlights(const QJsonObject &parent, const char *key, filmichl::Settings &f)
{
    if (const auto o = objectAt(parent, key)) {
        takeNumbers(*o, recordnumbers::filmicHighlights, f);
        // The present count serves as the fallback, so a missing member changes nothing. No upper
        // limit is applied here.
        f.iterations = intOr(o->value("iterations"), f.iterations);
    }
}

void writeHdrTone(const HdrTone &h, const char *key, QJsonObject &o)
{
    // An inactive tone is dropped whole, with its merge sources and both sets of values, so
    // switching it off and saving does not keep them.
    if (!h.active)
        return;
    const QJsonObject merge{{"sources", textsToJson(h.sources)},
                            {"darkBlend", jsonNumber(h.darkBlend)},
                            {"edges", jsonNumber(h.edges)},
                            {"shadowNoise", jsonNumber(h.shadowNoise)},
                            {"deghost", h.deghost},
                            {"align", h.align},
                            {"baked", h.baked}};
    put(o, key,
        QJsonObject{{"active", true},
                    {"automatic", h.automatic},
                    {"values", hdrToneValuesToJson(h.values)},
                    {"auto", hdrToneValuesToJson(h.autoValues)},
                    {"merge", merge}});
}

void readHdrTone(const QJsonObject &parent, const char *key, HdrTone &h)
{
    const auto o = objectAt(parent, key);
    if (!o)
        return;
    // An object without the flag counts as active, which fits the writer: it writes active tones
    // and nothing else.
    h.active = boolOr(o->value("active"), true);
    h.automatic = boolOr(o->value("automatic"), false);
    h.values = valuesAt(*o, "values");
    h.autoValues = valuesAt(*o, "auto");
    // A missing merge group becomes an empty object, so the lines below then give an empty source
    // list and the literal defaults: 30, 50, 0.65, 2, true and false.
    const QJsonObject merge = o->value("merge").toObject();
    h.sources = textsFromJson(merge.value("sources"));
    h.darkBlend = numberOr(merge.value("darkBlend"), 30);
    h.edges = numberOr(merge.value("edges"), 50);
    h.shadowNoise = numberOr(merge.value("shadowNoise"), 0.65);
    h.deghost = intOr(merge.value("deghost"), 2);
    h.align = boolOr(merge.value("align"), true);
    h.baked = boolOr(merge.value("baked"), false);
}

void writeLocalContrast(const LocalContrast &lc, const char *key, QJsonObject &o)
{
    if (lc == LocalContrast{})
        return;
    QJsonObject l{{"shadows", jsonNumber(lc.shadows)},
                  {"midtones", jsonNumber(lc.midtones)},
                  {"highlights", jsonNumber(lc.highlights)},
                  {"fine", jsonNumber(lc.fine)}};
    // Pairing each radius with its key lets the test for changes and the writing run over the same
    // list, so a new radius has to be added once for both.
    const std::pair<const char *, double> radii[] = {{"clarityRadius", lc.clarityRadius},
                                                     {"punchRadius", lc.punchRadius},
                                                     {"shadowsRadius", lc.shadowsRadius},
                                                     {"midtonesRadius", lc.midtonesRadius},
                                                     {"highlightsRadius", lc.highlightsRadius}};
    const bool anyRadius = std::any_of(std::begin(radii), std::end(radii),
                                       [](const auto &entry) { return differs(entry.second, 50); });
    // One radius other than 50 writes all five: a clarity radius of 70 also stores the other four,
    // even at 50.
    if (anyRadius)
        for (const auto &[radiusKey, value] : radii)
            l.insert(QLatin1String(radiusKey), jsonNumber(value));
    put(o, key, l);
}

void readLocalContrast(const QJsonObject &parent, const char *key, LocalContrast &lc)
{
    const auto l = objectAt(parent, key);
    if (!l)
        return;
    lc.shadows = numberOr(l->value("shadows"), 0);
    lc.midtones = numberOr(l->value("midtones"), 0);
    lc.highlights = numberOr(l->value("highlights"), 0);
    lc.fine = numberOr(l->value("fine"), 0);
    // The radii fall back to 50, not 0, because the writer leaves them out when all five stand at
    // 50.
    lc.clarityRadius = numberOr(l->value("clarityRadius"), 50);
    lc.punchRadius = numberOr(l->value("punchRadius"), 50);
    lc.shadowsRadius = numberOr(l->value("shadowsRadius"), 50);
    lc.midtonesRadius = numberOr(l->value("midtonesRadius"), 50);
    lc.highlightsRadius = numberOr(l->value("highlightsRadius"), 50);
}

void writeDefringe(const Defringe &df, const char *key, QJsonObject &o)
{
    if (df == Defringe{})
        return;
    QJsonObject d;
    // Both tables write into one flat object, so their keys must not collide; the second would
    // overwrite the first.
    putNumbers(df, recordnumbers::fringes, d);
    putNumbers(df, recordnumbers::fringeEdges, d);
    put(o, key, d);
}

void readDefringe(const QJsonObject &parent, const char *key, Defringe &defringe)
{
    // Reads the same two tables from the one object. Either may lack keys, and those fields keep
    // their values.
    if (const auto d = objectAt(parent, key)) {
        takeNumbers(*d, recordnumbers::fringes, defringe);
        takeNumbers(*d, recordnumbers::fringeEdges, defringe);
    }
}

} // namespace recordjson
