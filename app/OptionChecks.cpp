/*
 * Checks option values and returns one readable sentence per problem, an empty list or string
 * meaning that none was found. problems() brings the checks together: it asks the checker of each
 * option that is set, then adds the script checks and, for runs with automation output, the checks
 * on target files and video clips. Those last ones read the first file without testing for it, so
 * they are called only when a file was given. Nothing here prints or ends the process; that is
 * left to the caller.
 */
#include "app/OptionChecks.h"

#include "app/CommandLine.h"
#include "app/OptionText.h"
#include "app/ScriptOptionChecks.h"
#include "engine/model/ExportOptions.h"
#include "library/OwnFiles.h"
#include "motion/MovieFiles.h"
#include "platform/TestSwitches.h"

#include <QFileInfo>
#include <QSet>

#include <optional>
#include <utility>

namespace optionchecks {

namespace {

// Both bounds are accepted values. `takes` ends the error sentence, so it must read well after "it
// takes" and be kept in step with the numbers.
struct ExportKey {
    const char *name;
    long long low;
    long long high;
    const char *takes;
};

// The keys with numbers; "space" is checked against the names on its own.
constexpr ExportKey kExportKeys[] = {
    {"quality", 1, 100, "a whole number from 1 to 100"},
    {"long", 1, 65535, "a long edge in pixels, a whole number from 1 to 65535"},
    {"ppi", 1, 65535, "pixels per inch, a whole number from 1 to 65535"},
    {"sharpen", 0, 3, "0 (off), 1 (low), 2 (standard) or 3 (high)"},
    {"border", 0, 1, "0 (off) or 1 (on)"},
    {"camera", 0, 1, "0 (off) or 1 (on)"},
    {"gps", 0, 1, "0 (off) or 1 (on)"},
};

const QStringList &outputSpaces()
{
    // Built once, on the first call, and then shared.
    static const QStringList names = [] {
        QStringList out;
        for (const std::string_view name : kOutputSpaceNames)
            out << QString::fromUtf8(name.data(), qsizetype(name.size()));
        return out;
    }();
    return names;
}

QString quotedList(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return quoted.join(QLatin1String(", "));
}

// Returns the first problem found, or an empty string. An empty file list is refused even with the
// synthetic switch, which lifts only the need for two different pictures.
QString mergeProblem(const CommandLine &cl)
{
    const QString method = cl.parser.value(cl.hdrMerge);
    if (!inRange(method, 0, 2))
        return badValue(QStringLiteral("--hdr-merge"), method,
                        QStringLiteral("a method: 0 (DNG), 1 (natural) or 2 (dramatic)"));
    const QStringList files = cl.files();
    if (files.isEmpty())
        return QStringLiteral("--hdr-merge needs the pictures of the bracket as files after the options");
    QSet<QString> distinct;
    for (const QString &file : files) {
        const QFileInfo info(file);
        // A canonical path resolves links and "..", so two spellings of one file count once. It is
        // empty for a file that does not exist; the absolute path then stands in, so that several
        // missing files do not fall together into one entry.
        const QString canonical = info.canonicalFilePath();
        distinct.insert(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    }
    // The test switch makes a bracket of one picture.
    if (distinct.size() < 2 && !testswitches::hdrMerge().synthetic)
        return QStringLiteral("--hdr-merge needs at least two different pictures of one bracket; %1 given")
            .arg(distinct.size() == 1 && files.size() > 1
                     ? QStringLiteral("the same file %1 times").arg(files.size())
                     : QStringLiteral("one"));
    return {};
}

// Needs at least one file, since the message names the first.
QStringList stillOnlyOnClip(const CommandLine &cl)
{
    QStringList problems;
    for (const auto &[option, name] :
         {std::pair{&cl.applyPreset, "--apply-preset"}, std::pair{&cl.recipe, "--recipe"},
          std::pair{&cl.randomize, "--randomize"}})
        if (cl.parser.isSet(*option))
            problems << QStringLiteral(
                            "%1 is for still pictures; a video clip is graded with its own look in "
                            "the motion editor, so it is not applied to %2")
                            .arg(QLatin1String(name), QFileInfo(cl.files().front()).fileName());
    return problems;
}

QStringList clipProblems(const CommandLine &cl)
{
    QStringList problems = stillOnlyOnClip(cl);
    if (cl.parser.isSet(cl.exportTo)) {
        const QString target = cl.parser.value(cl.exportTo);
        // Letter case is ignored, so "clip.MOV" passes; a path with no suffix is refused.
        if (QFileInfo(target).suffix().compare(QLatin1String("mov"), Qt::CaseInsensitive) != 0)
            problems << badValue(QStringLiteral("--export"), target,
                                 QStringLiteral("a path ending in .mov: a graded clip is written as a "
                                                "QuickTime movie"));
    }
    return problems;
}

// The files a scripted run writes never take the place of one of the
// picture's own files (its first file's, and that of --then).
QStringList ownFileProblems(const CommandLine &cl)
{
    QStringList pictures{cl.files().front()};
    if (cl.parser.isSet(cl.then) && !cl.parser.value(cl.then).isEmpty())
        pictures << cl.parser.value(cl.then);
    QStringList problems;
    for (const auto &[option, name] :
         {std::pair{&cl.exportTo, "--export"}, std::pair{&cl.exportLut, "--export-lut"},
          std::pair{&cl.screenshot, "--screenshot"}, std::pair{&cl.savePreview, "--save-preview"},
          std::pair{&cl.saveLoupe, "--save-loupe"}}) {
        if (!cl.parser.isSet(*option))
            continue;
        const QString target = cl.parser.value(*option);
        for (const QString &picture : pictures)
            if (const QString own = ownfiles::ownFileAt(target, picture); !own.isEmpty()) {
                problems << QStringLiteral("%1: \"%2\" would write over %3; it takes a path apart from the "
                                           "picture's own files (the picture, its edits file and its XMP "
                                           "sidecar)")
                                .arg(QLatin1String(name), target, own);
                // One sentence per option is enough, even when the target belongs to both
                // pictures.
                break;
            }
    }
    return problems;
}

} // namespace

// Checks each entry on its own, so one value can yield several problems. An empty value yields
// none, and a key given twice is checked twice.
QStringList exportOptionsProblems(const QString &value)
{
    QStringList problems;
    const QString option = QStringLiteral("--export-options");
    // Empty entries are dropped: "quality=90,,long=2048" is read as two.
    for (const QString &entry : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The split is at the first equals sign; a bare "quality" gets an empty text and goes
        // through the same check as a value.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? entry : entry.left(equals);
        const QString text = equals < 0 ? QString() : entry.mid(equals + 1);
        if (key == QLatin1String("space")) {
            // Names must match exactly, letter case included.
            if (!outputSpaces().contains(text))
                problems << QStringLiteral("%1: space \"%2\" is not an output space; it takes one of %3")
                                .arg(option, shown(text), quotedList(outputSpaces()));
            continue;
        }
        // Stays false when no row has this key, which tells an unknown key from a bad number.
        bool known = false;
        for (const ExportKey &k : kExportKeys) {
            if (key != QLatin1String(k.name))
                continue;
            known = true;
            if (!inRange(text, k.low, k.high))
                problems << QStringLiteral("%1: %2 \"%3\" is not accepted; it takes %4")
                                .arg(option, key, shown(text), QLatin1String(k.takes));
        }
        if (!known) {
            // "space" has no row in the table, so it is added by hand; sorted, the list runs
            // border, camera, gps, long, ppi, quality, sharpen, space.
            QStringList keys{QStringLiteral("space")};
            for (const ExportKey &k : kExportKeys)
                keys << QLatin1String(k.name);
            keys.sort();
            problems << QStringLiteral("%1: \"%2\" is not a key it knows; it takes key=value pairs with the "
                                       "keys %3")
                            .arg(option, shown(key), keys.join(QLatin1String(", ")));
        }
    }
    return problems;
}

// The prefix picks the form: "s:" a level, "e:" a list, none a plain amount. Returns an empty
// string when the value is accepted.
QString denoiseProblem(const QString &value)
{
    const QString takes = QStringLiteral(
        "an amount from 0 to 100, \"s:\" and a level from 0 to 100, or \"e:\" and up to seven "
        "comma-separated settings (strength, detail, sharpness, colour, grain and shadows from "
        "0 to 100, two passes 0 or 1)");
    const auto refuse = [&] { return badValue(QStringLiteral("--denoise-dng"), value, takes); };
    if (value.startsWith(QLatin1String("s:")))
        return inRange(value.mid(2), 0, 100) ? QString() : refuse();
    if (value.startsWith(QLatin1String("e:"))) {
        // split() keeps empty parts, so positions hold: "e:50,,30" has three parts, the second
        // left at its default and 30 as the third setting. "e:" alone is one empty part and
        // passes.
        const QStringList parts = value.mid(2).split(QLatin1Char(','));
        if (parts.size() > 7)
            return refuse();
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (parts[i].isEmpty())
                continue; // its default
            // Index 6 is the seventh setting, the one for two passes: "e:50,,,,,,1" passes and
            // "e:50,,,,,,2" does not.
            if (i == 6 ? !inRange(parts[i], 0, 1) : !inRange(parts[i], 0, 100))
                return refuse();
        }
        return {};
    }
    return inRange(value, 0, 100) ? QString() : refuse();
}

// Gathers the problems of all these checks instead of stopping at the first, so that the user can
// mend them in one go.
QStringList problems(const CommandLine &cl)
{
    QStringList out;
    const QCommandLineParser &p = cl.parser;
    const bool haveFile = !cl.files().isEmpty();

    if (p.isSet(cl.exportOptions))
        out << exportOptionsProblems(p.value(cl.exportOptions));
    if (p.isSet(cl.hdrMerge))
        if (const QString problem = mergeProblem(cl); !problem.isEmpty())
            out << problem;
    if (p.isSet(cl.denoiseDng))
        if (const QString problem = denoiseProblem(p.value(cl.denoiseDng)); !problem.isEmpty())
            out << problem;
    if (p.isSet(cl.superscaleDng)) {
        const QString kind = p.value(cl.superscaleDng);
        if (!inRange(kind, 1, 2))
            out << badValue(QStringLiteral("--superscale-dng"), kind,
                            QStringLiteral("1 (faithful) or 2 (cleaned up)"));
    }
    // Asked apart from the values above, so a bad value and a missing file are both reported.
    for (const auto &[option, name] :
         {std::pair{&cl.denoiseDng, "--denoise-dng"}, std::pair{&cl.superscaleDng, "--superscale-dng"}})
        if (p.isSet(*option) && !haveFile)
            out << QStringLiteral("%1 needs the picture as a file after the options")
                       .arg(QLatin1String(name));
    if (p.isSet(cl.orvikCollections)) {
        const QString direction = p.value(cl.orvikCollections);
        if (direction != QLatin1String("import") && direction != QLatin1String("send"))
            out << badValue(QStringLiteral("--orvik-collections"), direction,
                            QStringLiteral("\"import\" (from ORVIK) or \"send\" (to ORVIK)"));
    }
    out << scriptProblems(cl);
    if (haveFile && cl.automationOutput())
        out << ownFileProblems(cl);
    // haveFile must be tested first, since front() may not be called on an empty list.
    if (haveFile && isMovieFile(cl.files().front()) && cl.automationOutput())
        out << clipProblems(cl);
    return out;
}

} // namespace optionchecks
