#pragma once
// Range checks of a stock's values. The format only says which numbers a
// stock holds; a value far outside what a film can be (a grain cloud of
// 1e308 µm, a density of infinity) would make the renderer size kernels
// and tables from it, so such a stock is refused whole.

#include "film/FilmStock.h"

#include <QString>

#include <span>

namespace stockvalues {

// Throws std::runtime_error naming the pack, the key and the value when a
// value of the stock is not finite or outside its physical range.
void check(const FilmStock &stock, const QString &pack);

// Throws std::runtime_error naming the file and the key when a value of a
// shared table is not finite.
void checkFinite(std::span<const float> values, const QString &file, const QString &key);

} // namespace stockvalues
