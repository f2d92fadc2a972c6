#pragma once
// The process-wide registry of print frames, sorted by name and guarded by
// a mutex. loadFrames replaces it as a whole.

#include "film/frames/PrintFrame.h"

#include <QStringList>

#include <string>
#include <vector>

// Scans the folders in order (image files directly in them) and replaces the
// registry; a frame in a later folder replaces one of the same name in an
// earlier folder. Unreadable files and frames without a usable window are
// skipped.
void loadFrames(const QStringList &folders);

std::vector<PrintFrame> registeredFrames();

// The first registered frame of that exact name; false for an empty name.
bool findFrame(const std::string &name, PrintFrame &frame);

// The user's frames folder, "Frames" in the application data (not created here).
QString framesFolder();

// The folders loaded at start-up: "frames" beside the executable, then the user's.
QStringList frameFolders();
