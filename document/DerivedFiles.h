#pragma once
// Names of the files derived from a picture (noise removed, HDR merged,
// enlarged) and the Look each new file opens with, so that what the writer
// already put into the pixels is not applied a second time.

#include "engine/RenderEngine.h"
#include "recipe/Look.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace derived {

enum class Kind { NoiseRemoval, HdrMerge, SuperScale };

// jpg, jpeg, png, tif, tiff, webp in any case; everything else is a RAW.
bool isPlainImage(const QString &path);

// The n-th choice of name beside source (n = 1 the first: "IMG_1-NR.dng",
// then "IMG_1-NR-2.dng", ...).
QString candidate(const QString &source, Kind kind, int n);

// Where a job writes its file before it is finished: a hidden name beside
// the first choice, never one of the choices themselves.
QString workingFile(const QString &source, Kind kind);

// Gives the finished working file the first free choice without replacing
// any file that took a name meanwhile, and returns that name. Throws
// std::runtime_error (and removes the working file) when it cannot.
QString publish(const QString &working, const QString &source, Kind kind);

// The new file's Look after noise removal: the writer's pixels come from the
// decode (and so carry its lens corrections) when fromDecode.
Look denoisedLook(const Look &carried, const DecodeKey &key, bool fromDecode);
// After Super Scale the pixels always come from the decode.
Look superScaledLook(const Look &carried, const DecodeKey &key);

// After an HDR merge; suggestion receives the tone suggestion as written
// (baked values neutral) for a linear merge.
Look mergedLook(const Look &carried, const RenderEngine::HdrOptions &options,
                const RenderEngine::HdrResult &result, const QStringList &sources,
                const std::optional<Look> &remergeLook, hdr::HdrAutoSettings *suggestion);

} // namespace derived
