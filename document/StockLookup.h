#pragma once
// The film pack's stocks as the Document asks for them: a stock that cannot
// be read is no stock rather than an error, and a stock without a default
// grade starts at the common one.

#include <string>

class FilmPack;
struct FilmStock;

namespace stocklookup {

// The stock of the pack with this id, or nullptr where it cannot be read.
const FilmStock *stockIn(FilmPack &pack, const std::string &id);

// The grade a Look on the stock starts at (115 without a stock or a default).
double gradeOf(const FilmStock *stock);

} // namespace stocklookup
