/*
 * Turns the film pack's throwing lookup into one that returns null, which gradeOf accepts and
 * answers with the common grade.
 */
#include "document/StockLookup.h"

#include "film/FilmPack.h"
#include "film/FilmStock.h"

#include <QString>

#include <exception>

namespace stocklookup {

const FilmStock *stockIn(FilmPack &pack, const std::string &id)
{
    try {
        return pack.stock(QString::fromStdString(id));
    } catch (const std::exception &) {
        return nullptr;
    }
}

double gradeOf(const FilmStock *stock)
{
    return stock && stock->gradeDefault ? double(*stock->gradeDefault) : 115.0;
}

} // namespace stocklookup
