#pragma once
// What one pass of an export is handed: what it prints into (the file, or a
// print kept for the pass that asked for it), the print the file is blended
// over, the mask whose look it prints, and what it shares with the other
// passes of the export.

#include "engine/DecoderCaches.h"
#include "engine/render/LayerWindow.h"
#include "engine/render/SharedScene.h"
#include "picture/RawMosaic.h"
#include "platform/UnsetBuffer.h"
#include "recipe/LocalMask.h"

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace exportpass {

// A print kept for a later pass: the rows of `box` (rows box.width() long)
// of a print `size` large: the whole print, or the box a layer's mask acts
// on. `metadata`: the facts of the picture it was printed from, for the file.
struct Print {
    unset::Buffer<float> pixels;
    QSize size;
    QRect box;
    RawMosaic metadata;
};

// The print a pass writing the file is blended over: the file gets
// base + (print - base) * amount, a look amount's neutral print under it.
struct Base {
    const Print &print;
    double amount = 1;
};

// A mask's own look: its pass makes the mask's weights for its print, and
// prints only the box they reach when that is little of the print.
struct Layer {
    const LocalMask &mask;
    layerwindow::Weights &weights;
};

// A layer's print in the box its mask acts on, with the mask's weights
// there, kept for the base printed after it.
struct LayerPrint {
    Print print;
    layerwindow::Weights weights;
};

// Whether a layer's print and weights fit a print `size` large, to blend.
bool fits(const LayerPrint &layer, QSize size);
// The layers that fit a print `size` large blended in turn over its rows
// [first, first + count), held in `rows`.
void blendRows(float *rows, int first, int count, QSize size, const std::vector<LayerPrint> &layers);

using HandedPicture = DecoderCaches::HandedPicture;

struct Pass {
    // Where the print goes: kept here for the caller, or (null) the file.
    Print *into = nullptr;
    // For a pass writing the file: what its print is blended over.
    const Base *base = nullptr;
    // For a pass kept `into`: the mask layer it prints for.
    const Layer *layer = nullptr;
    // What the passes of one export share (the picture mended, the base's
    // scene, the maps); null for an export of one pass.
    sharedscene::Store *share = nullptr;
    // The full-size picture the decode before the export kept, for the first
    // pass that decodes; null or empty when there is none.
    std::optional<HandedPicture> *handed = nullptr;
    // For the last pass of a layered export whose layers were printed first,
    // each in its box: they are blended over its print in turn, as its rows
    // are made when the rows go to the file as they are made.
    const std::vector<LayerPrint> *layersOver = nullptr;
    // No pass after this one reads the mended picture in `share`: it takes
    // it rather than a copy.
    bool takesShared = false;

    // The same export's pass printing into `print`, over nothing.
    Pass keptIn(Print &print, const Layer *forLayer = nullptr) const
    {
        return Pass{&print, nullptr, forLayer, share, handed, nullptr, false};
    }
    // The same export's pass writing where this one does, over `under`.
    Pass over(const Base &under) const { return Pass{into, &under, nullptr, share, handed, nullptr, false}; }
    // This pass, sharing `store` when it shares nothing yet.
    Pass sharing(sharedscene::Store &store) const
    {
        return Pass{into, base, layer, share ? share : &store, handed, layersOver, takesShared};
    }
};

// The print blended over the base where both are of one size: R, G and B
// become base + (print - base) x amount, at least 0; alpha stays.
void blendOver(unset::Buffer<float> &print, QSize size, const Base &base);

} // namespace exportpass
