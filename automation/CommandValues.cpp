/*
 * Turns the text of command-line options into values for the scripted steps. Each list reader
 * splits its text at that option's separators and converts the pieces with the same small helpers,
 * so a number that does not read becomes 0 instead of an error. The spot and loupe readers return
 * nothing when the count of parts is wrong, while the others make do with what is there.
 */
#include "automation/CommandValues.h"

#include <QFileInfo>

namespace automation {

namespace {

constexpr int kMostZoomSteps = 64;

// The parser's conversions: C-locale numbers, 0 when the text is none.
double number(const QString &text)
{
    return text.toDouble();
}

int integer(const QString &text)
{
    return text.toInt();
}

// Lets a reader ask for a part that was not given: "3" read as a point has no second part, so the
// result is an empty string, which then reads as 0.
QString part(const QStringList &parts, int i)
{
    return i < parts.size() ? parts[i] : QString();
}

} // namespace

PointD pointFrom(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    return {number(part(parts, 0)), number(part(parts, 1))};
}

SavePreset savePresetFrom(const QString &value)
{
    // Empty fields are kept so that the positions hold: "A||G" gives the name A, no parts and the
    // group G.
    const QStringList parts = value.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    return {part(parts, 0), part(parts, 1).split(QLatin1Char(','), Qt::SkipEmptyParts), part(parts, 2)};
}

std::vector<WhitePick> whitePicksFrom(const QString &value)
{
    std::vector<WhitePick> picks;
    for (const QString &entry : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char(','), Qt::KeepEmptyParts);
        // Splitting with empty parts kept yields at least one part, so first() is valid here. The
        // match is exact: "Auto" would be read as the point 0, 0.
        if (parts.first() == QLatin1String("auto"))
            picks.push_back({true, {}});
        else
            picks.push_back({false, {number(part(parts, 0)), number(part(parts, 1))}});
    }
    return picks;
}

std::optional<SpotStroke> spotStrokeFrom(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    // The second colon is needed even without points: "MODE:5:" has three parts and gives a stroke
    // with an empty point list, while "MODE:5" gives nothing.
    if (parts.size() != 3)
        return std::nullopt;
    SpotStroke stroke{parts[0], number(parts[1]), {}};
    for (const QString &entry : parts[2].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList xy = entry.split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (xy.size() == 2)
            stroke.points.push_back({number(xy[0]), number(xy[1])});
    }
    return stroke;
}

std::optional<LoupeValue> loupeFrom(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    return LoupeValue{{number(parts[0]), number(parts[1])}, QSize(integer(parts[2]), integer(parts[3]))};
}

int exportFormatFor(const QString &path)
{
    // The suffix is what follows the last dot, so "shot.v2.JPG" gives "jpg" and format 1.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return 1;
    if (suffix == QLatin1String("png"))
        return 2;
    return 0;
}

ExportOptions exportOptionsFrom(const QString &path, const QString &value)
{
    ExportOptions options;
    options.format = exportFormatFor(path);
    // Every field that a key below can change is set first, so the outcome does not rest on the
    // defaults of ExportOptions.
    options.quality = 95;
    options.colorSpace.clear();
    options.longEdge = 0;
    options.camera = true;
    options.border = true;
    options.location = true;
    options.ppi = 0;
    options.sharpen = 0;
    for (const QString &entry : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        // An entry without an equals sign is a key with empty text. For border that reads as 0 and
        // turns it off, while camera and gps are turned off only by the exact text "0".
        const QString key = equals < 0 ? entry : entry.left(equals);
        const QString text = equals < 0 ? QString() : entry.mid(equals + 1);
        if (key == QLatin1String("border"))
            options.border = integer(text) != 0;
        else if (key == QLatin1String("long"))
            options.longEdge = integer(text);
        else if (key == QLatin1String("quality"))
            options.quality = integer(text);
        else if (key == QLatin1String("space"))
            options.colorSpace = text.toStdString();
        else if (key == QLatin1String("camera"))
            options.camera = text != QLatin1String("0");
        else if (key == QLatin1String("gps"))
            options.location = text != QLatin1String("0");
        else if (key == QLatin1String("ppi"))
            options.ppi = integer(text);
        else if (key == QLatin1String("sharpen"))
            options.sharpen = integer(text);
    }
    return options;
}

int randomizeScopeFrom(const QString &value)
{
    if (value == QLatin1String("everything"))
        return 2;
    if (value == QLatin1String("paper"))
        return 1;
    return 0;
}

int zoomInSteps(const QString &value)
{
    const double factor = number(value);
    // An endless factor ("inf") stops at far more steps than any canvas zooms.
    int steps = 0;
    // A factor of 2.25 reaches the steps 1.5 and 2.25 but not 3.375, so the result is 2; below 1.5
    // it is 0. The small addition keeps rounding from losing a step that is just met.
    for (double step = 1.5; factor + 1e-9 >= step && steps < kMostZoomSteps; step *= 1.5)
        ++steps;
    return steps;
}

} // namespace automation
