// Writes the seed corpus of the edits-file fuzzer: edits files of a default
// Look and of one with a mask of each kind, a brush stroke and heal spots,
// and the compact JSON of the second.
// Usage: fuzz_recipe_seeds FOLDER

#include "recipe/EditsFile.h"
#include "recipe/LookJson.h"

#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_recipe_seeds FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    Look plain;
    Look masked;
    for (int shape = LocalMask::Polygon; shape <= LocalMask::Brush; ++shape) {
        LocalMask mask;
        mask.id = "mask-" + std::to_string(shape);
        mask.shape = shape;
        mask.points = {{0.1, 0.1}, {0.6, 0.2}, {0.4, 0.7}};
        if (shape == LocalMask::Brush)
            mask.strokes.push_back({{{0.2, 0.2}, {0.3, 0.25}, {0.5, 0.4}}, 0.05, false, 1, 1});
        mask.stops = 0.5;
        masked.recipe.masks.push_back(mask);
    }
    Spot heal;
    Spot brushed;
    brushed.mode = "remove";
    brushed.path = {{0.3, 0.3}, {0.35, 0.32}};
    masked.recipe.spots = {heal, brushed};
    masked.otherMode = lookToBytes(plain);
    try {
        writeEditsFile(folder + "/plain.halvex", folder + "/plain.dng", plain);
        writeEditsFile(folder + "/masked.halvex", folder + "/masked.dng", masked);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    QFile compact(folder + "/masked.json");
    if (!compact.open(QIODevice::WriteOnly) || compact.write(lookToBytes(masked)) < 0)
        return 1;
    return 0;
}
