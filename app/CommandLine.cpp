#include "app/CommandLine.h"

#include <QCoreApplication>

CommandLine::CommandLine()
{
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A RAW file to open."), QString());
    for (const QCommandLineOption *option :
         {&fetchModel, &exportBatch, &orvikCollections, &denoiseDng, &superscaleDng, &hdrMerge, &findDust,
          &brushSpot, &applyPreset, &pickWhite, &pickPrint, &savePreset, &saveSettings})
        parser.addOption(*option);
    parser.addOptions({screenshot,
                       exportTo,
                       size,
                       recipe,
                       preview,
                       savePreview,
                       bench,
                       cropping,
                       select,
                       whiteBalance,
                       at,
                       play,
                       codec,
                       exportLut,
                       loupe,
                       saveLoupe,
                       autoStraighten,
                       switchMode,
                       autoCrop,
                       zoom,
                       randomize,
                       before,
                       showFlashMask,
                       then,
                       saveSplash,
                       saveExportDialog,
                       exportOptions});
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

int CommandLine::intValue(const QCommandLineOption &option) const
{
    bool ok = false;
    const int value = parser.value(option).toInt(&ok, 10);
    return ok ? value : 0;
}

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
