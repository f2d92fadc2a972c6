#pragma once
// Where the program's bulky data lives: the user's chosen data folder, else
// the platform's per-user cache and application-data locations. None of these
// creates the folder it names (but dataFolder, which must check it).

#include <QString>

// The chosen data folder as an absolute path, or empty when none is chosen or
// it cannot be made or written.
QString dataFolder();

// The base of the caches ("Thumbnails", "Previews", "QuickPreviews" inside it).
QString cacheFolder();

// The folder of the downloaded AI models.
QString modelsFolder();
