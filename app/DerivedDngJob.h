#pragma once
// The --denoise-dng and --superscale-dng jobs: the first picture given is
// opened, its denoised or Super Scale file written beside it through the
// Document, then the process ends.

#include "document/DenoiseOptions.h"

#include <QString>

#include <optional>

class CommandLine;
class Document;

namespace derivedjob {

// What the --denoise-dng value asks for: "s:LEVEL" standard removal at a
// level, "e:strength,detail,sharpness,colour,grain,shadows,twoPass" the
// enhanced remover, anything else the stored settings at the amount.
struct NoiseRequest {
    enum class Kind { Stored, Standard, Enhanced } kind = Kind::Stored;
    int level = 0;
    std::optional<rawdenoise::Enhanced> enhanced;
};
NoiseRequest noiseRequestOf(const QString &value);

// 0 when the option is absent; else 1 for a value below 2, otherwise 2.
int superScaleKindOf(bool given, const QString &value);

} // namespace derivedjob

// Runs the job on the Document the entry point has made; the exit code.
int runDerivedDngJob(Document &document, const CommandLine &commandLine);
