#pragma once
// The program's command line: one positional "file" and 40 options, declared
// in the order the help text shows them. Values are read where they are used.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

class QCoreApplication;

// The options themselves, and nothing else: CommandLine.cpp checks at build
// time that its table has a row for each.
struct CommandLineOptions {
    // One-shot modes and headless jobs.
    const QCommandLineOption fetchModel{"fetch-model", "Fetch an AI model, then quit.", "id"};
    const QCommandLineOption exportBatch{
        "export-batch", "Export the files given as a batch into a folder, then quit.", "folder"};
    const QCommandLineOption orvikCollections{
        "orvik-collections", "Collections with ORVIK: import or send, then quit.", "import|send"};
    const QCommandLineOption denoiseDng{"denoise-dng",
                                        "Write the file's denoised DNG at an amount, then quit.", "amount"};
    const QCommandLineOption superscaleDng{
        "superscale-dng", "Write the file's Super Scale DNG (1 faithful, 2 cleaned up), then quit.", "kind"};
    const QCommandLineOption hdrMerge{
        "hdr-merge", "Merge the files given to HDR (method 0 DNG, 1 natural, 2 dramatic), then quit.",
        "method"};

    // Scripted runs on the live window.
    const QCommandLineOption findDust{"find-dust", "Find Dust, at a sensitivity.", "sensitivity"};
    const QCommandLineOption brushSpot{"brush-spot", "A brushed spot, as MODE:RADIUS:x,y;x,y;...", "stroke"};
    const QCommandLineOption applyPreset{"apply-preset",
                                         "A preset file put on the picture once it has opened.", "json"};
    const QCommandLineOption pickWhite{"pick-white",
                                       "The white balance picker clicked at X,Y;X,Y;... in turn.", "points"};
    const QCommandLineOption pickPrint{"pick-print", "The print's neutral picker clicked at X,Y.", "point"};
    const QCommandLineOption savePreset{"save-preset",
                                        "The settings saved as a preset, as NAME|part,part|GROUP.", "preset"};
    const QCommandLineOption saveSettings{
        "save-settings", "The Settings window drawn to PNG once the window is up, then quit.", "png"};
    const QCommandLineOption screenshot{"screenshot", "Window to PNG, then quit.", "png"};
    const QCommandLineOption exportTo{"export", "Export, then quit.", "path"};
    const QCommandLineOption size{"size", "Window size.", "WxH"};
    const QCommandLineOption recipe{"recipe", "A recipe to put on the file.", "json"};
    const QCommandLineOption preview{"preview", "The preview's long side.", "pixels"};
    const QCommandLineOption savePreview{"save-preview", "The preview to PNG.", "png"};
    const QCommandLineOption bench{"bench", "Time N renders.", "n"};
    const QCommandLineOption cropping{"cropping", "Show the crop being drawn."};
    const QCommandLineOption select{"select", "Select a mask or gradient.", "id"};
    const QCommandLineOption whiteBalance{"white-balance", "A white balance to set.", "name"};
    const QCommandLineOption at{"at", "Motion: the frame at a time.", "seconds"};
    const QCommandLineOption play{"play", "Motion: play first.", "seconds"};
    const QCommandLineOption codec{"codec", "Motion: prores or hevc.", "name"};
    const QCommandLineOption exportLut{"export-lut", "Motion: the look as a .cube.", "path"};
    const QCommandLineOption loupe{"loupe", "Open the loupe at X,Y, W x H.", "x,y,w,h"};
    const QCommandLineOption saveLoupe{"save-loupe", "The loupe's picture to PNG.", "png"};
    const QCommandLineOption autoStraighten{"auto-straighten", "Auto Straighten."};
    const QCommandLineOption switchMode{"switch-mode", "Switch the mode N times.", "n"};
    const QCommandLineOption autoCrop{"auto-crop", "Auto Crop."};
    const QCommandLineOption zoom{"zoom", "Zoom the canvas.", "z"};
    const QCommandLineOption randomize{"randomize", "Randomize.", "film|paper|everything"};
    const QCommandLineOption before{"before", "Show before the edits."};
    const QCommandLineOption showFlashMask{"show-flash-mask", "Show highlight protection's mask."};
    const QCommandLineOption then{"then", "Open another file after.", "file"};
    const QCommandLineOption saveSplash{"save-splash", "The splash screen to PNG.", "png"};
    const QCommandLineOption saveExportDialog{"save-export-dialog", "The Export dialog to PNG.", "png"};
    const QCommandLineOption exportOptions{"export-options", "Export's options.", "k=v,..."};
};

struct CommandLine : CommandLineOptions {
    CommandLine();
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // Parses the process's arguments; help and argument errors end the process here.
    void process(const QCoreApplication &app);

    // Set by the eight options of runs without a splash, instance lock or
    // listening server.
    bool headless() const;

    // Runs nobody watches: the headless ones and the batch, merge, download
    // and drawing modes. They never hand their file to a running instance.
    bool unattended() const;

    // One of the outputs that make a run with a file a scripted run.
    bool automationOutput() const;

    // Whether a scripted run edits its picture before exporting it in a way
    // that may change the picture's decode (white balance, a recipe, ...):
    // the export's decode may then differ from the one the picture opened
    // with. Read from the options table, where every option says so.
    bool editsBeforeExport() const;

    QStringList files() const { return parser.positionalArguments(); }

    // Reads an option's value as a base-10 integer; 0 when absent or not a number.
    int intValue(const QCommandLineOption &option) const;

    QCommandLineParser parser;
};

// An option value as a whole number or a decimal; 0 when it is none.
int optionInt(const QString &text);
double optionDecimal(const QString &text);
