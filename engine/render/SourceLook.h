#pragma once
// How this program develops a picture a derived file is made from: the recipe
// and decode key of the look it opens with in RAW Edit. A derived DNG shows
// that development as its preview and thumbnail, so that every reader of the
// file (and RAW Edit, which fits its development to a file's preview) sees
// the picture as this program shows its source.

#include "raw/DecodeKey.h"
#include "recipe/Recipe.h"

struct SourceLook {
    Recipe recipe;
    DecodeKey key;
};
