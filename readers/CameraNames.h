#pragma once
// The camera's make and model exactly as the picture file writes them (the
// TIFF directory of most RAW files and DNGs, the CIFF heap of older Canon
// RAWs). The RAW decoders hand out their own, shortened names ("EOS D30"
// for a file's "Canon EOS D30"), which suit their camera tables but not a
// copy of the file's metadata. Every read is bounded. Safe on any thread.

#include <QString>

namespace cameranames {

struct Written {
    QString make;
    QString model;
};

// Empty texts where the file has none, or is of another kind.
Written asWritten(const QString &picture);

} // namespace cameranames
