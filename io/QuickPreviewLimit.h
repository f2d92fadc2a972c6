#pragma once
// The size limit of the quick-preview folder and the removal of cached
// previews. Only "*.hvxq" files directly in the folder count and are pruned.

#include <QStringList>

// The setting "quickPreviewLimitMB" in megabytes of 1048576 bytes; 5000 when
// never set; 0 means no limit.
int quickPreviewLimitMB();
void setQuickPreviewLimitMB(int megabytes); // below 1 is stored as 0; no prune

qint64 quickPreviewBytes();

// When the folder is above the limit, removes the least recently used quick
// previews until it is at most nine tenths of it.
void pruneQuickPreviews();

// Removes the quick-preview folder with everything in it.
void removeQuickPreviews();

// Removes each picture's quick preview, kept preview and matched-colour side
// file; returns how many quick previews were removed.
int deletePreviewsOf(const QStringList &picturePaths);
