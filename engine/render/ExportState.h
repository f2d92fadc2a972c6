#pragma once
// The exporter's state: what one nested export pass lends the scene and the
// maps, the cancel flag and the progress of a derived-file job.

#include "engine/render/LayerWindow.h"
#include "picture/FloatImage.h"
#include "platform/UnsetBuffer.h"
#include "recipe/LocalMask.h"

#include <QRect>
#include <QSize>

#include <QElapsedTimer>

#include <atomic>
#include <string>
#include <vector>

namespace sharedscene {
struct Store;
}

struct ExportState {
    // Set only for the span of one nested export pass.
    const LocalMask *exportLayer = nullptr;
    layerwindow::Weights *exportLayerWeights = nullptr;
    unset::Buffer<float> *exportCapture = nullptr;
    const unset::Buffer<float> *exportBase = nullptr;
    QSize exportSize;
    // The box of the print a layer pass left in exportCapture (its rows
    // that box's width long): the whole print, or the box its mask acts on.
    QRect exportLayerBox;
    double exportBaseAmount = 1;
    // What the passes of a layered export (or of a look amount) share, for
    // its span; null otherwise.
    sharedscene::Store *exportShare = nullptr;
    // Pictures the export passes decoded, and layers whose scene ran over
    // their box alone, in all.
    int exportDecodes = 0;
    int exportWindowedLayers = 0;
    // Local tone mapping sources made from a shared mended picture, in all.
    int exportToneSources = 0;
    // Runs through one pass when HALVEX_TIMING is set.
    QElapsedTimer exportClock;
    // Raised from another thread to stop an export between its steps and tiles.
    std::atomic<bool> exportCancel{false};
    // The picture lent to the maps while an export runs, and its path.
    const FloatImage *lentPicture = nullptr;
    std::string lentPath;
    // The fraction done of the derived-file job running; read from other threads.
    std::atomic<double> progress{1.0};
    // Raised for the span of an export: a step its recipe asks for that
    // cannot run (an AI mask, AI noise removal) then fails the export, which
    // would otherwise write a file without it under the name asked for.
    bool exportRunning = false;

    // Throws "the export was cancelled" once exportCancel is raised.
    void checkExportCancel() const;
};

// Raises exportRunning for its span, nested exports included.
class ExportRunningScope {
public:
    explicit ExportRunningScope(ExportState &state) : m_state(state), m_before(state.exportRunning)
    {
        state.exportRunning = true;
    }
    ~ExportRunningScope() { m_state.exportRunning = m_before; }
    ExportRunningScope(const ExportRunningScope &) = delete;
    ExportRunningScope &operator=(const ExportRunningScope &) = delete;

private:
    ExportState &m_state;
    bool m_before;
};
