#include "tools/presetgen/Looks.h"

#include <functional>
#include <tuple>

namespace presetgen {

namespace {

using Edit = std::function<void(Recipe &)>;

// A look that keeps everything else of the picture: only its parts go on.
presets::Preset partial(const QString &name, const QStringList &parts, const Edit &edit)
{
    presets::Preset p;
    p.name = name;
    p.parts = parts;
    edit(p.look.recipe);
    return p;
}

// The parts a film look sets: its film and paper or scan, its tone, its
// colour and its character (grain, halation).
const QStringList kFilmLook = {"film", "exposure", "color", "character"};
// A RAW look: no film, the digital tone and colour.
const QStringList kRawLook = {"film", "exposure", "color", "vignette"};

presets::Preset film(const QString &name, const Edit &edit)
{
    return partial(name, kFilmLook, edit);
}

presets::Preset raw(const QString &name, const Edit &edit)
{
    return partial(name, kRawLook, [&](Recipe &r) {
        r.noFilm = true;
        edit(r);
    });
}

// A colour grade laid over whatever film (or none) the picture has: the
// three wheels as hue, saturation and luminance.
presets::Preset grade(const QString &name, GradeWheel shadows, GradeWheel midtones, GradeWheel highlights,
                      double balance = 0)
{
    return partial(name, {"colorGrade"}, [&](Recipe &r) {
        r.colorGrade.shadows = shadows;
        r.colorGrade.midtones = midtones;
        r.colorGrade.highlights = highlights;
        r.colorGrade.balance = balance;
    });
}

// A RAW development engine as the Profile panel offers it.
presets::Preset engine(const QString &name, const char *toneMapper)
{
    presets::Preset p;
    p.name = name;
    Recipe &r = p.look.recipe;
    r.noFilm = true;
    r.rawDemosaic = "amaze";
    r.cameraProfile = "Standard matrix";
    r.rawHighlights = "opposed";
    r.toneMapper = toneMapper;
    p.look.whiteBalance = 1; // as shot
    return p;
}

void labScan(Recipe &r, const char *film, const char *scanner)
{
    r.filmStock = film;
    r.scanFilm = true;
    r.labScan = scanner;
}

void print(Recipe &r, const char *film, const char *paper)
{
    r.filmStock = film;
    r.printStock = paper;
    r.scanFilm = false;
}

} // namespace

std::vector<BuiltInLook> builtInLooks()
{
    std::vector<BuiltInLook> looks;
    const auto add = [&](const QString &group, presets::Preset p) { looks.push_back({group, std::move(p)}); };

    // RAW development engines.
    add("Tessin", engine("Tessin", "rtmatched"));
    add("Tessin", engine("Tessin V2", "rtmatched2"));
    add("Tessin", engine("Tessin V3", "rtmatched3"));

    // Lab scans whose exposure and density follow each picture.
    const auto dynamic = [](const char *film, const char *scanner) {
        return [=](Recipe &r) {
            labScan(r, film, scanner);
            r.autoExposure = true;
            r.autoDensity = true;
            r.autoGrade = true;
        };
    };
    add("Dynamic", film("Dynamic lab scan", dynamic("kodak_portra_400", "frontier_sp3000")));
    add("Dynamic", film("Dynamic lab scan · Gold 200", dynamic("kodak_gold_200", "frontier_sp3000")));
    add("Dynamic", film("Dynamic lab scan · Portra 800", dynamic("kodak_portra_800", "noritsu_hs1800")));

    add("Lab scans", film("90s drugstore lab", [](Recipe &r) {
            labScan(r, "kodak_gold_200", "frontier_sp500");
            r.scanCorrection.contrast = 2;
            r.scanCorrection.saturation = 2;
            r.scanCorrection.yellow = 1;
            r.grainAmount = 1.3;
        }));
    add("Lab scans", film("90s drugstore lab · printed", [](Recipe &r) {
            print(r, "kodak_gold_200", "kodak_ektacolor_edge");
            r.grade = 125;
            r.filterShiftY = 4;
            r.grainAmount = 1.3;
        }));
    add("Lab scans",
        film("Noritsu lab scan", [](Recipe &r) { labScan(r, "kodak_portra_400", "noritsu_hs1800"); }));
    add("Lab scans",
        film("Gold 200 · Frontier scan", [](Recipe &r) { labScan(r, "kodak_gold_200", "frontier_sp3000"); }));

    add("Portra 400", film("Portra 400 · bright and airy", [](Recipe &r) {
            labScan(r, "kodak_portra_400", "frontier_sp3000");
            r.exposureCharacter = 1;
            r.scanCorrection.density = -2;
            r.scanCorrection.contrast = -1;
            r.filmBasic.shadows = 15;
        }));
    add("Portra 400", film("Portra 400 · Frontier scan",
                           [](Recipe &r) { labScan(r, "kodak_portra_400", "frontier_sp3000"); }));
    add("Portra 400", film("Portra 400 · printed on Endura",
                           [](Recipe &r) { print(r, "kodak_portra_400", "kodak_portra_endura"); }));

    // Moods, each as a film look and as a RAW look.
    add("Pastel", film("Magic pastel · Film", [](Recipe &r) {
            labScan(r, "kodak_portra_400", "noritsu_hs1800");
            r.exposureCharacter = 1;
            r.scanCorrection.contrast = -3;
            r.scanCorrection.saturation = -1;
            r.filterShiftM = 3;
            r.highlightCMY.cyan = 4;
        }));
    add("Pastel", raw("Magic pastel · RAW", [](Recipe &r) {
            r.exposureEV = 0.6;
            r.digital.contrast = -30;
            r.digital.blacks = 25;
            r.saturation = -15;
            r.colorGrade.highlights = {330, 18, 0};
            r.colorGrade.shadows = {190, 15, 0};
        }));
    add("Soft club", film("Gen-X soft club · Film", [](Recipe &r) {
            labScan(r, "kodak_portra_800", "frontier_sp500");
            r.scanCorrection.contrast = -2;
            r.filterShiftM = 4;
            r.halationEnabled = true;
            r.glareEnabled = true;
            r.glareAmount = 0.06;
        }));
    add("Soft club", raw("Gen-X soft club · RAW", [](Recipe &r) {
            r.digital.contrast = -20;
            r.digital.whites = -15;
            r.colorGrade.midtones = {300, 12, 0};
            r.colorGrade.shadows = {250, 20, 5};
            r.clarity = -20;
        }));
    add("Moods", film("Midwest emo · Film", [](Recipe &r) {
            labScan(r, "kodak_portra_800", "noritsu_hs1800");
            r.exposureCharacter = -0.7;
            r.scanCorrection.saturation = -3;
            r.scanCorrection.cyan = 2;
            r.grainAmount = 1.4;
        }));
    add("Moods", raw("Midwest emo · RAW", [](Recipe &r) {
            r.exposureEV = -0.3;
            r.saturation = -35;
            r.colorGrade.shadows = {210, 20, 0};
            r.colorGrade.highlights = {45, 8, 0};
            r.vignette = -20;
        }));
    // Kodachrome's sunlit colour, read as a slide (printed on colour paper
    // it would come out inverted), warmed in the light and teal in the shade.
    add("Moods", film("Palm Springs · Film", [](Recipe &r) {
            r.filmStock = "kodak_kodachrome_64";
            r.slideScanner = "coolscan_kodachrome";
            r.scanCorrection.yellow = 1;
            r.colorGrade.highlights = {50, 25, 0};
            r.colorGrade.shadows = {180, 30, 0};
        }));
    add("Moods", raw("Palm Springs · RAW", [](Recipe &r) {
            r.exposureEV = 0.3;
            r.vibrance = 25;
            r.colorGrade.highlights = {50, 20, 0};
            r.colorGrade.shadows = {180, 25, 0};
        }));
    add("Moods", film("Backrooms VHS", [](Recipe &r) {
            labScan(r, "kodak_gold_200", "frontier_sp500");
            r.scanCorrection.yellow = 4;
            r.scanCorrection.saturation = -3;
            r.grainAmount = 1.8;
            r.grainScale = 1.5;
        }));
    add("Moods", film("O Brother", [](Recipe &r) {
            print(r, "kodak_gold_200", "kodak_portra_endura");
            r.filterShiftY = -8;
            r.saturation = -40;
            r.grade = 130;
        }));
    add("Moods", film("West Coast sun", [](Recipe &r) {
            labScan(r, "kodak_gold_200", "frontier_sp3000");
            r.exposureCharacter = 1;
            r.scanCorrection.yellow = 3;
            r.scanCorrection.magenta = 1;
            r.scanCorrection.saturation = 1;
        }));
    add("Moods", film("Asteroid City", [](Recipe &r) {
            labScan(r, "kodak_ektachrome_100", "frontier_sp3000");
            r.saturation = -10;
            r.colorGrade.highlights = {40, 25, 5};
            r.colorGrade.shadows = {175, 20, 5};
        }));

    // Tungsten-balanced motion-picture film printed on its print stock. The
    // white balance is part of each look: how far the daylight scene's blue
    // was corrected says what kind of picture it is.
    const auto cine = [&](const QString &name, int whiteBalance, double kelvin, const Edit &edit) {
        presets::Preset p =
            partial(name, {"film", "whiteBalance", "exposure", "color", "character"}, [&](Recipe &r) {
                print(r, "cine_500t", "cine_print");
                edit(r);
            });
        p.look.whiteBalance = whiteBalance;
        p.look.customTemperature = kelvin;
        add("Cinema", std::move(p));
    };
    // Partly corrected by the lab: a cool cast, and the red glow round every
    // light of the film without its anti-halation layer.
    cine("CineStill 800T look", 7, 5500, [](Recipe &r) {
        r.halationEnabled = true;
        r.halationAmount = 2.5;
        r.halationScale = 1.5;
        r.halationSaturation = 1.6;
        r.grainAmount = 1.2;
    });
    // Day for night: the scene left blue, the negative underexposed and
    // printed dark.
    cine("Cine 500T · night", 6, 4300, [](Recipe &r) {
        r.halationEnabled = true;
        r.exposureCharacter = -1;
        r.density = 0.3;
    });
    // Underexposed and pushed in development: harder, grainier, corrected.
    cine("Cine 500T · pushed", 1, 5500, [](Recipe &r) {
        r.exposureCharacter = -1;
        r.densityCurveGamma = 1.25;
        r.grainAmount = 1.5;
    });

    add("Slide film", film("Kodachrome 64 · 1950s", [](Recipe &r) {
            r.filmStock = "kodak_kodachrome_64";
            r.slideFade = 25;
            r.filterShiftY = 3;
        }));
    add("Slide film", film("Ektachrome · faded 1970s", [](Recipe &r) {
            r.filmStock = "kodak_ektachrome_100";
            r.slideFade = 60;
            r.filterShiftM = 4;
        }));
    add("Slide film",
        film("Ektachrome 100 · clean", [](Recipe &r) { r.filmStock = "kodak_ektachrome_100"; }));
    // Colour infrared through the false-colour switch, with the film's own
    // yellow filter, on a slide film.
    add("Slide film", partial("Aerochrome", {"film", "exposure", "colorLook", "character"}, [](Recipe &r) {
            r.filmStock = "kodak_ektachrome_100";
            r.infrared = 12;
        }));

    // Colour grades inspired by films' looks, laid over the chosen film.
    const std::vector<std::tuple<QString, GradeWheel, GradeWheel, GradeWheel, double>> grades = {
        {"Her (warm, no blue)", {10, 35, 5}, {15, 30, 0}, {25, 25, 5}, 10},
        {"Joker streets", {175, 45, -5}, {55, 20, 0}, {45, 30, 0}, -10},
        {"Moonlight", {245, 45, -5}, {285, 25, 0}, {190, 25, 0}, 0},
        {"Fury Road", {185, 55, -10}, {30, 45, 0}, {35, 55, 0}, 15},
        {"Amélie", {140, 40, 0}, {55, 35, 0}, {25, 35, 0}, 0},
        {"Seven", {85, 35, -15}, {70, 30, -5}, {60, 20, -5}, -15},
        {"Matrix code", {125, 50, 0}, {115, 40, 0}, {100, 25, 0}, 0},
        {"Orange and teal", {190, 50, 0}, {0, 0, 0}, {32, 45, 0}, 0},
        {"Vegas haze", {300, 30, 10}, {330, 25, 5}, {40, 30, 5}, 10},
        {"Noir blue hour", {225, 50, -15}, {220, 30, -5}, {205, 15, 0}, -10},
        {"Desert gold", {40, 35, 0}, {45, 45, 0}, {55, 45, 5}, 20},
        {"Neon night", {280, 50, 0}, {320, 35, 0}, {185, 35, 0}, 0},
        {"Bleached war", {60, 15, -20}, {70, 12, -5}, {80, 12, 10}, -5},
        {"Cold open", {195, 30, 5}, {200, 25, 5}, {205, 20, 5}, 0},
        {"Golden hour", {30, 20, 0}, {40, 30, 5}, {48, 55, 10}, 30},
        {"Mint and rose", {160, 45, 8}, {0, 0, 0}, {340, 45, 5}, 0},
        {"Sodium streetlight", {210, 30, -10}, {38, 50, 0}, {35, 50, 0}, 5},
        {"Cross-processed grade", {235, 40, 0}, {95, 30, 0}, {60, 40, 0}, 0},
        {"Faded print", {210, 15, 20}, {30, 15, 5}, {45, 18, 0}, 0},
        {"Emerald city", {155, 45, 0}, {150, 35, 0}, {140, 20, 0}, -5},
    };
    for (const auto &[name, shadows, midtones, highlights, balance] : grades)
        add("Color grades", grade(name, shadows, midtones, highlights, balance));
    return looks;
}

} // namespace presetgen
