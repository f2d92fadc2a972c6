#pragma once
// The exporter's state that outlives a pass: the cancel flag, the progress of
// a derived-file job and the counts of the work done, with what the pass
// running lends the maps its print reads. What one pass prints, into what
// and over what comes with the pass itself (PassRecord.h).

#include <QElapsedTimer>

#include <atomic>
#include <string>

struct FloatImage;
namespace sharedscene {
struct Store;
}

struct ExportState {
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
    // Lent for the span of one pass's print (RenderEngine::PictureLoan): the
    // picture the maps the film stages read are made from, its path, and the
    // store where the export's passes keep one dodge & burn map.
    const FloatImage *lentPicture = nullptr;
    std::string lentPath;
    sharedscene::Store *lentShare = nullptr;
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
