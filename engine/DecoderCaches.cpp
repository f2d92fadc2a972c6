/*
 * Drops the kept denoised picture unless its absolute path equals the given one's.
 */
#include "engine/DecoderCaches.h"

#include <QFileInfo>

void DecoderCaches::keepDenoisedOnlyOf(const QString &path)
{
    if (denoised && QFileInfo(denoised->key.path).absoluteFilePath() != QFileInfo(path).absoluteFilePath())
        denoised.reset();
}
