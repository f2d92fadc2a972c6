#pragma once
// The databases the first decode of a session reads, loaded beside the
// program before it: read on first use, each was a serial step of a few tens
// of milliseconds inside the first picture's decode.

#include <string>

// Starts reading RawSpeed's camera database and the lens calibrations of the
// folder, each as a job of its own, and returns at once. A decode that
// needs one meanwhile waits for it; one that cannot be read is left for the
// decode to report. Empty names are passed over.
void loadDecodeDatabasesAhead(const std::string &cameraDatabase, const std::string &lensFolder);
