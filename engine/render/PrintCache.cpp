#include "engine/render/PrintCache.h"

#include "film/gpu/FilmRenderer.h"

PrintCache::PrintCache() = default;
PrintCache::~PrintCache() = default;
