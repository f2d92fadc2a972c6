/*
 * Checks the values of the scripted run's options and collects a message for each one refused.
 * Small predicates judge the form of a value, and the path checks return a reason of their own.
 * The main function ties each option to its test and to the words for what it takes, and goes
 * through them all without stopping at the first problem. The white balance lookup is shared with
 * callers outside, so a name accepted here is turned into a mode by the same rules.
 */
#include "app/ScriptOptionChecks.h"

#include "app/CommandLine.h"
#include "app/OptionText.h"
#include "app/OutputPaths.h"
#include "library/Preset.h"
#include "motion/MovieFiles.h"
#include "recipe/EditsFile.h"
#include "recipe/RecipeParts.h"
#include "recipe/WhiteBalanceNames.h"

#include <QFileInfo>

namespace optionchecks {

namespace {

// Modes are numbered from 0, so the loops below cover 0 to 7. A mode past 7 would be neither
// offered nor recognised until this number grows.
constexpr int kWhiteBalanceModes = 8;

// An option may have several names; the first one registered is the one messages show.
QString nameOf(const QCommandLineOption &option)
{
    return QStringLiteral("--") + option.names().constFirst();
}

QString whiteBalanceChoices()
{
    QStringList names;
    for (int mode = 0; mode < kWhiteBalanceModes; ++mode) {
        names << QLatin1Char('"') + whiteBalanceName(mode) + QLatin1Char('"');
        // The label is listed only where it differs from the name, so no choice appears twice for
        // one mode.
        if (whiteBalanceLabel(mode) != whiteBalanceName(mode))
            names << QLatin1Char('"') + whiteBalanceLabel(mode) + QLatin1Char('"');
    }
    return QStringLiteral("a white balance: one of %1 (or its id, such as \"tungsten\"; letter case aside)")
        .arg(names.join(QLatin1String(", ")));
}

// --pick-white: entries joined by ";" (empty ones dropped), each "auto" or a point.
bool isWhitePicks(const QString &value)
{
    // "auto;0.5,0.5;" gives two entries, as the empty one after the last semicolon is dropped; ";"
    // alone gives none and is refused.
    const QStringList entries = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (entries.isEmpty())
        return false;
    for (const QString &entry : entries)
        if (entry != QLatin1String("auto") && !isPicturePoint(entry))
            return false;
    return true;
}

// --brush-spot: MODE:RADIUS:x,y;x,y;...
bool isSpotStroke(const QString &value)
{
    // "heal:0.02:0.1,0.2;0.3,0.4" splits into a mode, a radius and two points. The mode must be in
    // lower case, and a value with no point left after dropping empty entries is refused.
    const QStringList parts = value.split(QLatin1Char(':'));
    if (parts.size() != 3 || !QStringList{"heal", "clone", "remove"}.contains(parts[0]) ||
        !decimalIn(parts[1], 0.001, 0.15))
        return false;
    const QStringList points = parts[2].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (points.isEmpty())
        return false;
    for (const QString &point : points)
        if (!isPicturePoint(point))
            return false;
    return true;
}

// The known parts come from the recipe's own table, for the check and for the refusal's text
// alike, so the two cannot drift apart.
QStringList partIds()
{
    QStringList ids;
    for (const RecipePart &part : recipeParts())
        ids << part.id;
    return ids;
}

// --save-preset: NAME|part,part|GROUP, a name given, every part known.
bool isPresetSave(const QString &value)
{
    // A split yields at least one part even for an empty value, so the first can be read without a
    // test. The group is optional and has no check of its own beyond the length and control
    // characters of the whole value.
    const QStringList parts = value.split(QLatin1Char('|'));
    if (parts.size() > 3 || parts[0].trimmed().isEmpty() || hasControlCharacters(value) || value.size() > 256)
        return false;
    const QStringList known = partIds();
    // value(1) is an empty text when there is no second field, so "NAME" and "NAME||GROUP" both
    // pass with no parts listed.
    for (const QString &part : parts.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!known.contains(part))
            return false;
    return true;
}

// --size: WxH, split at a lower-case "x".
bool isWindowSize(const QString &value)
{
    // "1600x900" passes. "1600X900" stays in one piece and is refused, and so is "1600x 900",
    // because the number reader takes no spaces.
    const QStringList parts = value.split(QLatin1Char('x'));
    return parts.size() == 2 && inRange(parts[0], 1, 16384) && inRange(parts[1], 1, 16384);
}

// --loupe: x,y,w,h.
bool isLoupe(const QString &value)
{
    // The centre is in fractions and the size in whole pixels: "0.5,0.5,400,300" passes,
    // "0.5,0.5,400.5,300" does not.
    const QStringList parts = value.split(QLatin1Char(','));
    return parts.size() == 4 && decimalIn(parts[0], 0, 1) && decimalIn(parts[1], 0, 1) &&
           inRange(parts[2], 1, 8192) && inRange(parts[3], 1, 8192);
}

} // namespace

// Takes a mode's name, label or id in any letter case. Modes are tried in rising order, so a text
// that fits two of them gives the lower number; one that fits none, gives nothing.
std::optional<int> whiteBalanceNamed(const QString &text)
{
    for (int mode = 0; mode < kWhiteBalanceModes; ++mode)
        for (const QString &name : {whiteBalanceName(mode), whiteBalanceLabel(mode), whiteBalanceId(mode)})
            if (text.compare(name, Qt::CaseInsensitive) == 0)
                return mode;
    return std::nullopt;
}

// Returns the problems in the order of the checks below, and an empty list when there are none.
// Options that were not given are skipped, so their defaults are not judged here.
QStringList scriptProblems(const CommandLine &cl)
{
    const QCommandLineParser &p = cl.parser;
    QStringList out;
    // For options judged by a yes or no: the refusal says only what the option takes. With "0x900"
    // for the window size, the width 0 is below 1, so one message is added.
    const auto refuse = [&](const QCommandLineOption &option, const auto &accepts, const QString &takes) {
        if (p.isSet(option) && !accepts(p.value(option)))
            out << badValue(nameOf(option), p.value(option), takes);
    };
    // For options naming something to write: the function returns why the path will not do, and an
    // empty reason means that it will. The reason goes into the message beside what the option
    // takes.
    const auto refuseFile = [&](const QCommandLineOption &option, const auto &reasonOf,
                                const QString &takes) {
        if (!p.isSet(option))
            return;
        if (const QString reason = reasonOf(p.value(option)); !reason.isEmpty())
            out << badValue(nameOf(option), p.value(option), reason, takes);
    };

    // Edits.
    if (p.isSet(cl.recipe)) {
        // The scripted run's own words for a recipe it cannot read.
        QString why;
        // Called only for its complaint: the content read is dropped, and an empty text afterwards
        // means that the file could be read.
        readJsonFile(p.value(cl.recipe), why);
        if (!why.isEmpty())
            out << QStringLiteral("cannot read %1\n(%2)").arg(shown(p.value(cl.recipe)), why);
    }
    // The preset file is really read here, so a file that exists but does not hold a readable
    // preset is refused as well.
    refuse(
        cl.applyPreset, [](const QString &v) { return presets::readPresetFile(v, QString()).has_value(); },
        QStringLiteral("the path of a preset file Halvex can read (JSON, at most 1 MiB)"));
    refuse(cl.pickWhite, isWhitePicks,
           QStringLiteral("one or more points x,y (fractions of the picture from 0 to 1) or \"auto\", "
                          "joined by \";\""));
    refuse(cl.pickPrint, isPicturePoint,
           QStringLiteral("one point x,y, fractions of the picture from 0 to 1"));
    refuse(cl.brushSpot, isSpotStroke,
           QStringLiteral("MODE:RADIUS:x,y;x,y;... with the mode heal, clone or remove, the radius a "
                          "fraction of the picture's long side from 0.001 to 0.15, and one or more points, "
                          "fractions of the picture from 0 to 1"));
    refuse(
        cl.findDust, [](const QString &v) { return decimalIn(v, 0, 100); },
        QStringLiteral("a sensitivity from 0 to 100"));
    // Only the form of the id is checked; whether the picture has such a mask or gradient is not
    // looked up here.
    refuse(
        cl.select,
        [](const QString &v) { return !v.isEmpty() && v.size() <= 256 && !hasControlCharacters(v); },
        QStringLiteral("the id of one of the picture's masks or gradients"));
    refuse(
        cl.whiteBalance, [](const QString &v) { return whiteBalanceNamed(v).has_value(); },
        whiteBalanceChoices());
    refuse(
        cl.switchMode, [](const QString &v) { return inRange(v, 0, 100); },
        QStringLiteral("a number of switches from 0 to 100"));
    refuse(
        cl.randomize,
        [](const QString &v) {
            return v == QLatin1String("film") || v == QLatin1String("paper") ||
                   v == QLatin1String("everything");
        },
        QStringLiteral("\"film\", \"paper\" or \"everything\""));
    // Tests that a file is there, not that it can be opened as a picture.
    refuse(
        cl.then, [](const QString &v) { return QFileInfo(v).isFile(); },
        QStringLiteral("the path of another picture to open"));
    refuse(cl.savePreset, isPresetSave,
           QStringLiteral("NAME|part,part|GROUP: a name, then none or more of the parts %1, then a group, "
                          "all on one line")
               .arg(partIds().join(QLatin1String(", "))));

    // The window and its views.
    refuse(cl.size, isWindowSize,
           QStringLiteral("WxH: a width and a height in pixels from 1 to 16384, joined by a lower-case x"));
    // 0 lies outside the range and is let in by its text, so "0" passes while "00" and "255" are
    // refused.
    refuse(
        cl.preview, [](const QString &v) { return v == QLatin1String("0") || inRange(v, 256, 8192); },
        QStringLiteral("0 (the default size) or the preview's long side in pixels from 256 to 8192"));
    refuse(
        cl.bench, [](const QString &v) { return inRange(v, 1, 1000); },
        QStringLiteral("a number of renders from 1 to 1000"));
    refuse(cl.loupe, isLoupe,
           QStringLiteral("x,y,w,h: the loupe's centre as fractions of the picture from 0 to 1, then its "
                          "width and height in pixels from 1 to 8192"));
    refuse(
        cl.zoom, [](const QString &v) { return decimalIn(v, 1, 100); },
        QStringLiteral("a zoom factor from 1 (the picture fitted) to 100"));
    refuse(
        cl.at, [](const QString &v) { return decimalIn(v, 0, 86400); },
        QStringLiteral("a time in the clip in seconds, from 0 to 86400"));
    refuse(
        cl.play, [](const QString &v) { return decimalIn(v, 0, 1200); },
        QStringLiteral("how long to play, in seconds from 0 to 1200"));
    refuse(
        cl.codec, [](const QString &v) { return v == QLatin1String("prores") || v == QLatin1String("hevc"); },
        QStringLiteral("\"prores\" (ProRes 422 HQ) or \"hevc\" (HEVC 10-bit)"));

    // What the run writes.
    const QString image = QStringLiteral("the path of an image file to write (.png, .jpg, ...) in a folder "
                                         "that exists");
    // (--save-splash and --save-export-dialog end with exit code 1 and no
    // word when their picture cannot be written, as scripts of them expect.)
    for (const QCommandLineOption *option : {&cl.screenshot, &cl.savePreview, &cl.saveLoupe})
        refuseFile(*option, imageFileReason, image);
    refuseFile(
        cl.saveSettings,
        [](const QString &v) {
            // The general reasons come first, so a missing folder is named before a wrong suffix.
            // The comparison ignores case, and "menu.PNG" passes.
            const QString reason = imageFileReason(v);
            if (reason.isEmpty() &&
                QFileInfo(v).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
                return QStringLiteral("it does not end in .png");
            return reason;
        },
        QStringLiteral(
            "the path of a PNG file (.png) in a folder that exists; its menu is written beside it"));
    // The first file alone decides whether the run is about a clip. That chooses the wording for
    // the export path, and whether the clip options are refused further down.
    const bool clip = !cl.files().isEmpty() && isMovieFile(cl.files().constFirst());
    refuseFile(cl.exportTo, outputFileReason,
               clip ? QStringLiteral("the path of the movie to write (.mov) in a folder that exists")
                    : QStringLiteral("the path of the file to write in a folder that exists (.jpg or .jpeg "
                                     "for JPEG, .png for PNG, any other for 16-bit TIFF)"));
    refuseFile(
        cl.exportLut,
        [](const QString &v) {
            // The plain file check is used instead of the image one, which would look for "cube"
            // among the image writers' formats.
            const QString reason = outputFileReason(v);
            if (reason.isEmpty() &&
                QFileInfo(v).suffix().compare(QLatin1String("cube"), Qt::CaseInsensitive) != 0)
                return QStringLiteral("it does not end in .cube");
            return reason;
        },
        QStringLiteral("the path of a .cube file to write in a folder that exists"));
    // Unlike the file options, this one accepts a path where nothing exists yet.
    refuseFile(cl.exportBatch, outputFolderReason,
               QStringLiteral("the folder to export into (made when it does not exist)"));

    // Options of clips, given with a still picture: taken without effect.
    if (!cl.files().isEmpty() && !clip && cl.automationOutput())
        for (const QCommandLineOption *option : {&cl.at, &cl.play, &cl.codec, &cl.exportLut})
            if (p.isSet(*option))
                out << QStringLiteral("%1 is for video clips; %2 is a still picture")
                           .arg(nameOf(*option), QFileInfo(cl.files().constFirst()).fileName());
    // One option can stand here twice: a time out of range given with a still picture is refused
    // once for its value and once for the kind of file.
    return out;
}

} // namespace optionchecks
