#pragma once
// The render engine's caches, for the tests and benchmarks that check what
// the engine keeps and how often it works: the program itself never reaches
// past the engine's own functions.

#include "engine/RenderEngine.h"

struct RenderEngineProbe {
    static EngineDevice &device(RenderEngine &e) { return e; }
    static WorkingPicture &picture(RenderEngine &e) { return e; }
    static DecoderCaches &decoder(RenderEngine &e) { return e; }
    static SceneCaches &scene(RenderEngine &e) { return e; }
    static MapCaches &maps(RenderEngine &e) { return e; }
    static LookCaches &looks(RenderEngine &e) { return e; }
    static PrinterCaches &printer(RenderEngine &e) { return e; }
    static ExportState &exporter(RenderEngine &e) { return e; }
    // One export pass handed its record, as an export hands one to each of its passes.
    static void exportPass(RenderEngine &e, const Recipe &recipe, const DecodeKey &key, const QString &target,
                           const ExportOptions &options, const exportpass::Pass &pass)
    {
        e.exportPass(recipe, key, target, options, pass);
    }
};
