#pragma once
// What the window says when an edit is not made because the picture's edits
// file could not keep it whole: in a photographer's words, how much of that
// kind of work the picture would keep, and what to do instead. Every road
// that refuses an edit for that reason takes its words from here.

#include "recipe/Recipe.h"

#include <QString>

namespace editrefusal {

// The kind of work that went past what is kept: the window shows the note
// beside the tools that make that kind of work.
enum class Of { None, Masks, MaskLooks, Spots, Other };

struct Refusal {
    Of of = Of::None;
    QString text;
};

// Why `refused`, the recipe an edit would make, is not made; Of::None and no
// text when its edits file would keep all of it.
Refusal of(const Recipe &refused);

} // namespace editrefusal
