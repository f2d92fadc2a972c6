/*
 * Sorts stock entries into titled picker groups, first by support, channel model and use, then
 * splitting colour films into slides and negatives. Entries keep their input order inside a group.
 * The paper picker takes each entry it is given, while the film picker drops those not offered as
 * film.
 */
#include "film/StockCatalogue.h"

std::vector<StockGroup> stockCatalogue(const std::vector<StockInfo> &entries, bool filmPicker)
{
    std::vector<StockInfo> colour, cine, bw, instant;
    for (const StockInfo &e : entries) {
        if (filmPicker) {
            if (!e.offeredAsFilm())
                continue;
            // Tested before the channel model, so a black and white stock on paper support goes
            // under Instant print.
            if (e.support == QLatin1String("paper")) {
                instant.push_back(e);
                continue;
            }
        }
        if (e.channelModel == QLatin1String("bw"))
            bw.push_back(e);
        else if (e.use == QLatin1String("cine"))
            cine.push_back(e);
        else
            colour.push_back(e);
    }

    std::vector<StockGroup> groups;
    if (filmPicker) {
        std::vector<StockInfo> slides, negatives;
        for (const StockInfo &e : colour)
            (e.type == QLatin1String("positive") ? slides : negatives).push_back(e);
        groups = {{QStringLiteral("Color negative"), negatives},
                  {QStringLiteral("Motion picture"), cine},
                  {QStringLiteral("Color slide"), slides},
                  {QStringLiteral("Black and white"), bw},
                  {QStringLiteral("Instant print"), instant}};
    } else {
        groups = {{QStringLiteral("Color"), colour},
                  {QStringLiteral("Motion picture"), cine},
                  {QStringLiteral("Black and white"), bw}};
    }
    // Removing empty groups last keeps the fixed order of the rest.
    std::erase_if(groups, [](const StockGroup &g) { return g.entries.empty(); });
    return groups;
}
