#include "engine/render/PrinterCaches.h"

void PrinterCaches::forgetFullSize()
{
    fullWidth = fullHeight = fullChannels = 0;
    fullPixels = {};
    printCache.forgetPicture();
}
