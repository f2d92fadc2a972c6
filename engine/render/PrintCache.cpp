/*
 * Creates and destroys the cache where FilmRenderer is a complete type, as its unique_ptr needs,
 * and empties it between pictures.
 */
#include "engine/render/PrintCache.h"

#include "film/gpu/FilmRenderer.h"

PrintCache::PrintCache() = default;
PrintCache::~PrintCache() = default;

void PrintCache::forgetPicture()
{
    renderer.reset();
    uploadedBox = QRect();
    masks.reset();
    mapKey = PrintMapKey{};
    sceneKey = PrintSceneKey{};
    sceneKeyValid = false;
    keptBoxes.clear();
    keptBytes = 0;
}
