/*
 * Registers the options with Qt's parser and answers the program's questions about them: whether
 * anybody watches the run, whether it writes a scripted output, and whether edits come before the
 * export. One table of member pointers drives both the registration and the question about edits.
 * The queries read the parser's result, so process() has to run before any of them.
 */
#include "app/CommandLine.h"

#include <QCoreApplication>

#include <iterator>

namespace {

// What an option does to a scripted export's picture before it is written.
enum class Decode {
    Kept,      // nothing, or nothing the decode depends on (a view, a crop, an output)
    MayChange, // an edit that may change the decode (white balance, profile, a recipe...)
};

// Points to a member, not an object, so one constant table serves whichever CommandLine applies it
// with this->*.
struct OptionRow {
    const QCommandLineOption CommandLineOptions::*option;
    Decode decode;
};

using O = CommandLineOptions;
using enum Decode;

// Every option once, in the order the help text shows them.
constexpr OptionRow kOptions[] = {
    {&O::fetchModel, Kept},
    {&O::exportBatch, Kept},
    {&O::orvikCollections, Kept},
    {&O::denoiseDng, Kept},
    {&O::superscaleDng, Kept},
    {&O::hdrMerge, Kept},
    {&O::findDust, MayChange},
    {&O::brushSpot, MayChange},
    {&O::applyPreset, MayChange},
    {&O::pickWhite, MayChange},
    {&O::pickPrint, MayChange},
    {&O::savePreset, Kept},
    {&O::saveSettings, Kept},
    {&O::screenshot, Kept},
    {&O::exportTo, Kept},
    {&O::size, Kept},
    {&O::recipe, MayChange},
    {&O::preview, Kept},
    {&O::savePreview, Kept},
    {&O::bench, MayChange},
    {&O::cropping, Kept},
    {&O::select, Kept},
    {&O::whiteBalance, MayChange},
    {&O::at, Kept},
    {&O::play, Kept},
    {&O::codec, Kept},
    {&O::exportLut, Kept},
    {&O::loupe, Kept},
    {&O::saveLoupe, Kept},
    {&O::autoStraighten, Kept},
    {&O::switchMode, MayChange},
    {&O::autoCrop, Kept},
    {&O::zoom, Kept},
    {&O::randomize, MayChange},
    {&O::before, Kept},
    {&O::showFlashMask, Kept},
    {&O::then, Kept},
    {&O::saveSplash, Kept},
    {&O::saveExportDialog, Kept},
    {&O::exportOptions, Kept},
};
// A new option without its row fails here.
static_assert(std::size(kOptions) * sizeof(QCommandLineOption) == sizeof(CommandLineOptions),
              "every command-line option needs its row in kOptions");

} // namespace

CommandLine::CommandLine()
{
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A RAW file to open."), QString());
    for (const OptionRow &row : kOptions)
        parser.addOption(this->*row.option);
    parser.addHelpOption();
}

void CommandLine::process(const QCoreApplication &app)
{
    parser.process(app);
}

bool CommandLine::headless() const
{
    for (const QCommandLineOption *option : {&screenshot, &exportTo, &exportLut, &saveLoupe,
                                             &orvikCollections, &denoiseDng, &superscaleDng, &saveSettings}) {
        if (parser.isSet(*option))
            return true;
    }
    return false;
}

bool CommandLine::unattended() const
{
    // Each headless option counts as unattended through this call, so it needs no second entry in
    // the list below.
    if (headless())
        return true;
    for (const QCommandLineOption *option :
         {&hdrMerge, &exportBatch, &fetchModel, &saveSplash, &saveExportDialog}) {
        if (parser.isSet(*option))
            return true;
    }
    return false;
}

bool CommandLine::automationOutput() const
{
    return parser.isSet(screenshot) || parser.isSet(exportTo) || parser.isSet(exportLut) ||
           parser.isSet(saveLoupe);
}

// One set option marked MayChange is enough: --recipe gives true, while --zoom alone gives false.
// Whether an export was asked for at all is not checked here.
bool CommandLine::editsBeforeExport() const
{
    for (const OptionRow &row : kOptions)
        if (row.decode == MayChange && parser.isSet(this->*row.option))
            return true;
    return false;
}

// An absent option has no value to convert and reads as 0, the same as "abc" or a real "0"; a
// caller that must tell these apart has to ask parser.isSet().
int CommandLine::intValue(const QCommandLineOption &option) const
{
    bool ok = false;
    const int value = parser.value(option).toInt(&ok, 10);
    return ok ? value : 0;
}

// Takes bare text, so it also serves pieces cut out of a longer value. "2.5" is no whole number
// and gives 0, not 2.
int optionInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

double optionDecimal(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}
