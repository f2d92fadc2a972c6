#pragma once
// The film and paper pickers show a pack's stocks in named groups.

#include "film/FilmPack.h"

#include <QString>
#include <vector>

struct StockGroup {
    QString title;
    std::vector<StockInfo> entries;
};

std::vector<StockGroup> stockCatalogue(const std::vector<StockInfo> &entries, bool filmPicker);
