#pragma once
// The scripted run of a still picture (--screenshot, --export, --export-lut,
// --save-loupe): a repeating tick on the GUI thread waits until the picture
// is rendered and quiet, then makes the command line's edits one at a time,
// runs the phases, the HALVEX_TEST_KEYS script and the final report, and
// ends the event loop with the run's exit code.

#include <QElapsedTimer>
#include <QList>

#include <optional>

class Document;
class MainWindow;
class QApplication;
class QDockWidget;
class QTimer;
struct CommandLine;

namespace automation {

// What the ticks of one run share.
struct AutomationState {
    QTimer *timer = nullptr;
    QApplication *application = nullptr;
    Document *document = nullptr;
    MainWindow *window = nullptr;
    const CommandLine *options = nullptr;

    bool recipeDone = true;
    bool exportStarted = false;
    bool exportFailed = false;
    int readyTicks = 0;
    QList<double> benchSamples;
    int benchCount = 0;
    bool straightenDone = true;
    bool cropDone = true;
    bool randomizeDone = true;
    bool thenDone = true;
    bool zoomDone = true;
    QElapsedTimer zoomClock;
    // When the zoomed view's full quality last landed, on the zoom clock.
    std::optional<qint64> zoomLandedMs;
    QElapsedTimer renderClock; // from the runner's last edit to the image answering it
    double lastRenderMs = 0;

    // The one-shot steps' flags and counters: they only grow.
    bool selectChecked = false;
    bool presetSaved = false;
    bool presetsApplied = false;
    int whitePicks = 0;
    bool pickHoverDone = false;
    int printPick = 0; // 0 not picked, 1 picked, 2 reported
    bool spotBrushed = false;
    bool collectionChosen = false;
    bool dustFound = false;
    int modeSwitches = 0;
    bool loupeValueReported = false;
    int detailEdits = 0;
    bool detailReportConnected = false;
    int detailEditReported = 0;
    QElapsedTimer detailEditClock;

    // An image a script step was asked to save could not be written: the run fails.
    bool imageWriteFailed = false;

    bool inTick = false;
    bool ended = false;
};

// One tick of the run.
void automationTick(AutomationState &state);

// The HALVEX_TEST_KEYS script, all within one tick (ScriptSteps.cpp).
void runTestScript(AutomationState &state, QDockWidget *&filmstripDock);

// Types into the develop panel's search box (HALVEX_TEST_SEARCH).
void typePanelSearch(AutomationState &state, const QString &text);

// Starts the ticks and runs the event loop; the run's exit code.
int runStillsAutomation(QApplication &app, const CommandLine &commandLine, Document &document,
                        MainWindow &window);

} // namespace automation
