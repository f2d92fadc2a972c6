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
            r.exposureEV = 0.7;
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
            r.exposureEV = 0.8;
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
            r.exposureEV = -0.3;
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
    add("Moods", film("Palm Springs · Film", [](Recipe &r) {
            print(r, "kodak_kodachrome_64", "kodak_portra_endura");
            r.exposureEV = 0.3;
            r.filterShiftY = -3;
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
            r.exposureEV = 0.5;
            r.scanCorrection.yellow = 2;
            r.scanCorrection.magenta = 1;
        }));
    add("Moods", film("Asteroid City", [](Recipe &r) {
            labScan(r, "kodak_ektachrome_100", "frontier_sp3000");
            r.exposureEV = 0.4;
            r.saturation = -10;
            r.colorGrade.highlights = {40, 25, 5};
            r.colorGrade.shadows = {175, 20, 5};
        }));

    add("Cinema", film("CineStill 800T look", [](Recipe &r) {
            print(r, "cine_500t", "cine_print");
            r.halationEnabled = true;
            r.halationAmount = 1.6;
        }));
    add("Cinema", film("Cine 500T · night", [](Recipe &r) {
            print(r, "cine_500t", "cine_print");
            r.exposureEV = -0.5;
            r.halationEnabled = true;
        }));
    add("Cinema", film("Cine 500T · pushed", [](Recipe &r) {
            print(r, "cine_500t", "cine_print");
            r.exposureEV = 1.0;
            r.grade = 135;
            r.grainAmount = 1.5;
        }));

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
        {"Her (warm, no blue)", {30, 25, 0}, {35, 20, 0}, {45, 25, 0}, 10},
        {"Joker streets", {170, 30, -5}, {60, 10, 0}, {45, 20, 0}, -10},
        {"Moonlight", {240, 30, 0}, {280, 15, 0}, {190, 15, 0}, 0},
        {"Fury Road", {190, 35, -5}, {35, 30, 0}, {40, 35, 0}, 15},
        {"Amélie", {150, 25, 0}, {60, 25, 0}, {30, 20, 0}, 0},
        {"Seven", {90, 20, -10}, {70, 15, -5}, {60, 10, 0}, -15},
        {"Matrix code", {130, 30, 0}, {120, 25, 0}, {110, 15, 0}, 0},
        {"Orange and teal", {190, 35, 0}, {0, 0, 0}, {35, 30, 0}, 0},
        {"Vegas haze", {300, 20, 5}, {330, 15, 0}, {40, 20, 5}, 10},
        {"Noir blue hour", {220, 35, -5}, {215, 20, 0}, {200, 10, 0}, -10},
        {"Desert gold", {35, 25, 0}, {40, 30, 0}, {50, 30, 0}, 20},
        {"Neon night", {280, 35, 0}, {320, 20, 0}, {190, 25, 0}, 0},
        {"Bleached war", {60, 15, -5}, {70, 10, 0}, {80, 10, 0}, -5},
        {"Cold open", {200, 25, 0}, {205, 15, 0}, {210, 10, 0}, 0},
        {"Golden hour", {20, 15, 0}, {35, 20, 0}, {45, 30, 5}, 25},
        {"Mint and rose", {160, 20, 0}, {0, 0, 0}, {340, 20, 0}, 0},
        {"Sodium streetlight", {200, 25, -5}, {40, 25, 0}, {35, 35, 0}, 5},
        {"Cross-processed grade", {230, 25, 0}, {90, 15, 0}, {60, 25, 0}, 0},
        {"Faded print", {210, 10, 10}, {30, 8, 0}, {45, 12, 0}, 0},
        {"Emerald city", {150, 30, 0}, {140, 20, 0}, {120, 10, 0}, -5},
    };
    for (const auto &[name, shadows, midtones, highlights, balance] : grades)
        add("Color grades", grade(name, shadows, midtones, highlights, balance));
    return looks;
}

} // namespace presetgen
