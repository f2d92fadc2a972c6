/*
 * Holds two fixed tables of scanner profiles and looks entries up by id with a linear scan. The
 * numbers are inputs to other code: asLabPrint and withLabScan fold a lab row into a recipe, and a
 * slide row's density limit sets the floor in slideScanModel. The finders return pointers into the
 * tables, which stay usable because the vectors are static and const. Ids are unique only within a
 * table, as epson_flatbed stands in both.
 */
#include "film/Scanners.h"

// Built on the first call; C++ runs that initialisation once even if several threads arrive
// together, and later calls return the same vector.
const std::vector<LabScanner> &labScanners()
{
    // Rows are filled by position: id, name, paper, grade, shadow and highlight
    // cyan-magenta-yellow, saturation, toe, shoulder, scatter, description. Swapping two
    // neighbouring numbers still compiles. Grade, colours, saturation, toe and shoulder are
    // offsets where 0 changes nothing, but scatter is a multiplier, so its neutral value is 1.0.
    // The paper becomes the recipe's printStock, so it has to be a stock id.
    static const std::vector<LabScanner> table = {
        {QStringLiteral("frontier_sp3000"),
         QStringLiteral("Fujifilm Frontier SP-3000"),
         QStringLiteral("fujifilm_crystal_archive_typeii"),
         -15,
         {4, 0, 0},
         {0, 0, 0},
         0,
         0,
         0,
         1.0,
         QStringLiteral(
             "Scanned as a Fujifilm Frontier SP-3000 digital minilab rendered a negative: inverted to "
             "print on Fuji Crystal Archive's curves at a lab's standard balance, with the Frontier's "
             "punchier contrast and color and its cool, cyan-green shadows. Modeled on how the scanner "
             "worked, not Fujifilm's software.")},
        {QStringLiteral("frontier_sp500"),
         QStringLiteral("Fujifilm Frontier SP-500"),
         QStringLiteral("fujifilm_crystal_archive_typeii"),
         -8,
         {2, 0, 0},
         {0, 0, 0},
         0,
         0,
         0,
         1.0,
         QStringLiteral(
             "Scanned as a Fujifilm Frontier SP-500, Fuji's later LED-lit scanner, rendered a negative: "
             "the Frontier look on Crystal Archive's curves, gentler than the SP-3000's, with milder "
             "contrast and shadows only a little cool. Less is documented about it, so it is modeled "
             "more loosely than the SP-3000.")},
        {QStringLiteral("noritsu_hs1800"),
         QStringLiteral("Noritsu HS-1800"),
         QStringLiteral("kodak_portra_endura"),
         10,
         {0, 0, 2},
         {0, 0, 4},
         0,
         0,
         0,
         1.0,
         QStringLiteral(
             "Scanned as a Noritsu HS-1800 rendered a negative: neutral and true to the film, softer "
             "than a Frontier, warmer, with more held in the shadows and highlights, on Kodak Endura's "
             "curves at a lab's standard balance. Modeled on how the scanner rendered, not Noritsu's "
             "software.")},
        {QStringLiteral("camera_scan"),
         QStringLiteral("Camera scan (digital camera, inverted)"),
         QStringLiteral("kodak_portra_endura"),
         8,
         {0, 0, 0},
         {0, 0, 0},
         0,
         0.25,
         0.3,
         0.8,
         QStringLiteral(
             "The negative photographed with a digital camera on a light table and inverted, as a home "
             "camera scan is: neutral and true to the film, its whole range kept (open, clean shadows "
             "and highlights held off white), crisp detail and grain, without a lab scanner's look. A "
             "starting point to edit from, as a camera scan is.")},
        {QStringLiteral("epson_flatbed"),
         QStringLiteral("Epson Perfection V850 (flatbed)"),
         QStringLiteral("kodak_portra_endura"),
         0,
         {5, 2, -4},
         {0, -2, 2},
         -14,
         0.35,
         -0.25,
         2.2,
         QStringLiteral(
             "Scanned on an Epson Perfection V850 flatbed with Epson's software, as a home flatbed scan "
             "of a negative looks: soft detail, murky, veiled shadows with a cool cyan-blue cast, "
             "highlights clipped hard by its auto levels, a slightly green middle and quieter color. "
             "Modeled on how its scans are described, not Epson's software.")},
    };
    return table;
}

const std::vector<SlideScanner> &slideScanners()
{
    // slideScanModel turns the number in each row into a transmittance floor of 10 to the power of
    // minus that value: 4.2 gives about 0.000063 and 3.4 about 0.0004. Ids that start with
    // coolscan select the narrow LED bands in spectraFor, so renaming one can change its spectra.
    static const std::vector<SlideScanner> table = {
        {QStringLiteral("coolscan"), QStringLiteral("Nikon Super Coolscan 5000 ED"),
         QStringLiteral("kodak_ektachrome_100"), 4.2,
         QStringLiteral(
             "A dedicated film scanner: narrow red, green and blue LEDs, a deep reach into the shadows, "
             "crisp and neutral on E-6 slides, its profile made on an E-6 target. A Kodachrome comes "
             "out with the blue-cyan cast it has on scanners set for E-6.")},
        {QStringLiteral("coolscan_kodachrome"),
         QStringLiteral("Nikon Super Coolscan 5000 ED, Kodachrome mode"),
         QStringLiteral("kodak_kodachrome_64"), 4.2,
         QStringLiteral(
             "The same scanner with its software's Kodachrome setting: the profile made on Kodachrome's "
             "dyes, so a Kodachrome reads without the cast, and an E-6 slide picks up a little of one "
             "instead.")},
        {QStringLiteral("epson_flatbed"), QStringLiteral("Epson Perfection V850 (flatbed)"),
         QStringLiteral("kodak_ektachrome_100"), 3.4,
         QStringLiteral(
             "A photo flatbed: a white LED read through broad filters, and less reach into dense film, "
             "so a slide's deepest shadows come out lifted and murky, the softer, lower-contrast look "
             "of a home scan. Its profile is made on an E-6 target.")},
    };
    return table;
}

// Matches the whole id, case included, and returns null when no row has it, so callers must check
// before reading.
const LabScanner *findLabScanner(const QString &id)
{
    for (const LabScanner &s : labScanners())
        if (s.id == id)
            return &s;
    return nullptr;
}

// Searches the slide table alone: frontier_sp3000 is found by findLabScanner but gives null here.
const SlideScanner *findSlideScanner(const QString &id)
{
    for (const SlideScanner &s : slideScanners())
        if (s.id == id)
            return &s;
    return nullptr;
}
