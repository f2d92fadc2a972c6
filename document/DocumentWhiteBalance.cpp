// White balance: the eight modes of a Look, their setters, the temperature
// and white point each mode stands for, the interim white shift shown while
// a white-balance decode is on its way, and the panel's summary.

#include "document/Document.h"
#include "platform/Matrix3.h"

#include "document/WhiteBalanceLights.h"
#include "raw/ColourTemperature.h"
#include "raw/WhiteBalance.h"

#include <cmath>

namespace {

// 5503 K in mired (a million divided by kelvin), about 181.7: the point labTemperature() measures
// from.
constexpr double labMired = 1000000.0 / 5503.0;

// 60 % of the way, in mired, from 5503 K to the as-shot temperature.
double labTemperature(double asShot)
{
    // Without a known as-shot temperature the anchor itself is the answer, and the division below
    // never meets zero.
    if (asShot <= 0)
        return 5503;
    // An as-shot 3200 K is 312.5 mired, 130.8 above the anchor; 60 % of that is 78.5, giving 260.2
    // mired or about 3843 K. The same step taken in kelvin would give about 4121 K.
    return 1000000.0 / ((1000000.0 / asShot - labMired) * 0.6 + labMired);
}

} // namespace

// Choosing the current mode again is no edit. The number is not checked; one outside 0 to 7 falls
// to the default of the switches below.
void Document::setWhiteBalanceMode(int mode)
{
    if (mode == look.whiteBalance)
        return;
    edited();
    look.whiteBalance = mode;
    // While a look is being restored only the announcement goes out: no source sync or render
    // starts from here.
    if (!restoringLook) {
        syncSource();
        scheduleRender();
    }
    announce(Area::Look);
}

// The value is stored in whatever mode is set, but only mode 6 uses it, so in the other modes no
// sync or render is needed.
void Document::setCustomTemperature(double kelvin)
{
    edited();
    look.customTemperature = kelvin;
    if (look.whiteBalance == 6 && !restoringLook) {
        syncSource();
        scheduleRender();
    }
    announce(Area::Look);
}

void Document::setCustomTint(double tint)
{
    edited();
    look.customTint = tint;
    if (look.whiteBalance == 6 && !restoringLook) {
        syncSource();
        scheduleRender();
    }
    announce(Area::Look);
}

// Sets all three fields before a single syncSource(), so the source is never synced with the new
// temperature and the old tint.
void Document::setCustomWhiteBalance(double temperature, double tint)
{
    edited();
    look.customTemperature = temperature;
    look.customTint = tint;
    look.whiteBalance = 6;
    if (!restoringLook) {
        syncSource();
        scheduleRender();
    }
    announce(Area::Look);
}

double Document::filmLightTemperature() const
{
    const FilmStock *stock = currentFilmStock();
    const std::string light =
        stock && !stock->referenceIlluminant.isEmpty() ? stock->referenceIlluminant.toStdString() : "D55";
    return lightTemperature(light);
}

std::pair<double, double> Document::effectiveWhiteBalance() const
{
    switch (look.whiteBalance) {
    case 0: {
        const FilmStock *stock = currentFilmStock();
        const std::string light =
            stock && !stock->referenceIlluminant.isEmpty() ? stock->referenceIlluminant.toStdString() : "D55";
        if (const auto fixed = fixedLight(light))
            return {fixed->temperature, fixed->tint};
        return {filmLightTemperature(), 0};
    }
    case 1:
        // Tested before the as-shot numbers, so a damaged file reports the D65 white even if
        // asShotTemperature holds a value.
        if (shownPicture && shownPicture->loaded.asShotDamaged)
            return {fixedLight("D65")->temperature, fixedLight("D65")->tint};
        return asShotTemperature > 0 ? std::pair{asShotTemperature, asShotTint} : std::pair{5500.0, 0.0};
    case 2:
        // The result of fixedLight() is used untested for these names, so D55, D65 and BB3200 must
        // stay known to it.
        return {fixedLight("D55")->temperature, fixedLight("D55")->tint};
    case 3:
        return {fixedLight("D65")->temperature, fixedLight("D65")->tint};
    case 4:
        return {fixedLight("BB3200")->temperature, fixedLight("BB3200")->tint};
    case 5:
        return {2850, 0};
    case 6:
        return {look.customTemperature, look.customTint};
    case 7:
        // Tint shrinks to 60 % as well, towards 0: as-shot 3200 K with tint 10 becomes about 3843
        // K with tint 6.
        return {labTemperature(asShotTemperature), 0.6 * asShotTint};
    default:
        return {5500, 0};
    }
}

// Modes 1 and 7, which depend on the file's as-shot white, give no figure, nor does an unknown
// mode. The fixed numbers appear again in whiteBalanceSummary(), so change both together.
std::optional<double> Document::whiteBalanceKelvin() const
{
    switch (look.whiteBalance) {
    case 0:
        return filmLightTemperature();
    case 2:
        return 5503;
    case 3:
        return 6504;
    case 4:
        return 3200;
    case 5:
        return 2850;
    case 6:
        return look.customTemperature;
    default:
        return std::nullopt;
    }
}

// Works from the key, not from look, so whiteShiftMatrix() can ask about both the shown and the
// requested decode. Where the as-shot temperature is missing it gives nullopt, while
// effectiveWhiteBalance() falls back to a number: no shift is better than one from an assumed
// white.
std::optional<std::array<float, 2>> Document::whitePointXy(const DecodeKey &key) const
{
    const std::string &id = key.whiteBalance;
    if (id == "lab") {
        if (asShotTemperature <= 0)
            return std::nullopt;
        return xyFromTemperature(labTemperature(asShotTemperature), 0.6 * asShotTint);
    }
    if (id == "custom")
        return xyFromTemperature(key.temperature, key.tint);
    if (id == "as-shot") {
        if (asShotTemperature <= 0)
            return std::nullopt;
        return xyFromTemperature(asShotTemperature, asShotTint);
    }
    if (id == "daylight")
        return fixedLight("D65")->xy;
    if (id == "daylight-d55")
        return fixedLight("D55")->xy;
    if (id == "tungsten-3200")
        return fixedLight("BB3200")->xy;
    if (id == "tungsten")
        return xyFromTemperature(2850, 0);
    if (id == "film") {
        if (const auto fixed = fixedLight(key.filmLight))
            return fixed->xy;
        return xyFromTemperature(lightTemperature(key.filmLight), 0);
    }
    return std::nullopt;
}

std::optional<Matrix3> Document::whiteShiftMatrix() const
{
    if (!shownPicture || !requestedKey || *requestedKey == shownPicture->key)
        return std::nullopt;
    // Only a request that changes nothing but the white balance is bridged.
    DecodeKey balanceOnly = *requestedKey;
    // A further white-balance field in DecodeKey would have to be copied here too, or a change of
    // it would count as another kind of request and end the shift.
    balanceOnly.whiteBalance = shownPicture->key.whiteBalance;
    balanceOnly.filmLight = shownPicture->key.filmLight;
    balanceOnly.temperature = shownPicture->key.temperature;
    balanceOnly.tint = shownPicture->key.tint;
    if (!(balanceOnly == shownPicture->key))
        return std::nullopt;
    const auto from = whitePointXy(shownPicture->key);
    const auto to = whitePointXy(*requestedKey);
    if (!from || !to)
        return std::nullopt;
    // The :: reaches the free function, which this member's name hides.
    return ::whiteShiftMatrix(*from, *to);
}

QString Document::whiteBalanceSummary() const
{
    if (decoding && !slowDebounce)
        return QStringLiteral("decoding…");
    const auto whole = [](double v) { return QString::number(v, 'f', 0); };
    switch (look.whiteBalance) {
    case 0: {
        const FilmStock *stock = currentFilmStock();
        const QString light = stock && !stock->referenceIlluminant.isEmpty() ? stock->referenceIlluminant
                                                                             : QStringLiteral("D55");
        const QString name =
            light.size() > 1 && light.startsWith(QLatin1String("BB")) ? QStringLiteral("Tungsten") : light;
        return QStringLiteral("%1 · %2 K").arg(name, whole(filmLightTemperature()));
    }
    case 1:
        // The file's own as-shot white was damaged: the decode took daylight.
        if (shownPicture && shownPicture->loaded.asShotDamaged)
            return QStringLiteral("as-shot damaged · D65 · 6504 K");
        return QStringLiteral("camera as-shot");
    case 2:
        return QStringLiteral("D55 · 5503 K");
    case 3:
        return QStringLiteral("D65 · 6504 K");
    case 4:
        return QStringLiteral("3200 K");
    case 5:
        return QStringLiteral("2850 K");
    case 6:
        // Zero and up get a plus, while a negative number brings its own minus: 5200 and 8 read
        // "5200 K · tint +8".
        return QStringLiteral("%1 K · tint %2%3")
            .arg(whole(look.customTemperature), look.customTint >= 0 ? QStringLiteral("+") : QString(),
                 whole(look.customTint));
    case 7:
        return QStringLiteral("lab, 60 % corrected");
    default:
        return QString();
    }
}
