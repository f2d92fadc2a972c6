/*
 * Looks reading modes up in one constant table and writes a chosen one into a recipe. The current
 * mode is inferred by comparing the recipe's four reading settings with the rows, so changing one
 * of them leaves the recipe without a mode unless the new set matches another row.
 */
#include "document/RawEngines.h"

const std::vector<RawEngine> &rawEngines()
{
    // Built once and constant, so the pointers that the two lookups return stay valid as long as
    // the table lives.
    static const std::vector<RawEngine> table{
        {"pure", "Halvex RAW", "rcd", "", "opposed", "pure", 0, 55, 0.8, -1},
        {"pure2", "Halvex RAW V2", "rcd", "", "opposed", "pure2", 0, 55, 0.8, -1},
        {"halvex", "Halvex RAW-J", "", "", "opposed", "", 0, -1, -1, -1},
        {"rawtherapee", "Tessin", "amaze", "Standard matrix", "opposed", "rtmatched", 0, -1, -1, -1},
        {"tessin2", "Tessin V2", "amaze", "Standard matrix", "opposed", "rtmatched2", 0, -1, -1, -1},
        {"tessin3", "Tessin V3", "amaze", "Standard matrix", "opposed", "rtmatched3", 0, -1, -1, -1},
        {"darktable", "Scene-referred", "rcd", "Standard matrix", "opposed", "sigmoid", 0.7, -1, -1, -1},
    };
    return table;
}

const RawEngine *rawEngineNamed(const std::string &id)
{
    for (const RawEngine &e : rawEngines())
        if (e.id == id)
            return &e;
    return nullptr;
}

const RawEngine *rawEngineOf(const Recipe &r)
{
    for (const RawEngine &e : rawEngines())
        if (e.demosaic == r.rawDemosaic && e.profile == r.cameraProfile && e.highlights == r.rawHighlights &&
            e.mapper == r.toneMapper)
            return &e;
    return nullptr;
}

void applyRawEngine(Recipe &r, const RawEngine &e)
{
    // Has to be read before the four settings are overwritten, since afterwards the recipe would
    // match the new mode.
    const RawEngine *before = rawEngineOf(r);
    r.rawDemosaic = e.demosaic;
    r.cameraProfile = e.profile;
    r.rawHighlights = e.highlights;
    r.toneMapper = e.mapper;
    // Going from darktable (0.7) to rawtherapee (0) lowers the exposure by 0.7 EV; with no former
    // mode the whole offset of e is added.
    if (!r.rawAutoExposure)
        r.exposureEV += e.exposure - (before ? before->exposure : 0.0);
    if (e.sharpeningAmount >= 0) {
        r.sharpening.amount = e.sharpeningAmount;
        r.sharpening.radius = e.sharpeningRadius;
    } else if (before && before->sharpeningAmount >= 0 && r.sharpening.amount == before->sharpeningAmount &&
               r.sharpening.radius == before->sharpeningRadius) {
        r.sharpening.amount = 40;
        r.sharpening.radius = 1.0;
    }
    if (e.purpleDefringe >= 0)
        r.defringe.purpleAmount = e.purpleDefringe;
    else if (before && before->purpleDefringe >= 0 && r.defringe.purpleAmount == before->purpleDefringe)
        r.defringe.purpleAmount = 0;
}
