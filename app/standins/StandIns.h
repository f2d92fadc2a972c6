#pragma once
// Stand-ins for the objects the entry point drives whose own code has not
// landed yet (the main window, the headless jobs and the scripted runs). Each is
// the least that lets the program start; each is replaced by its real class,
// never grown here. Whatever cannot be done yet says so and fails: nothing
// here reports a success it did not have. Nothing here may define a name that
// a real library defines (the halvex_linkcheck target fails the build if so).

#include "document/Document.h"
#include "motion/MotionDocument.h"
#include "platform/AppData.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QApplication;
struct CommandLine;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Document &document, MotionDocument &motion, QWidget *parent,
               const std::function<void(double, const char *)> &progress);
    ~MainWindow() override;

    void openFile(const QString &path);
    bool reopenLastFile();
    // Called with the absolute path of each file the window is asked to open,
    // before it opens it: lets a test program see what a running instance
    // was given.
    static void setOpenObserver(std::function<void(const QString &)> observer);
    // With a path, draws the Settings window and its sample menu to PNGs
    // (true: drawn, whether or not the files could be written); without one,
    // false: this window cannot run it yet.
    bool settingsDialog(const QString &png);

private:
    Document &document_;
    MotionDocument &motion_;
};

// The batch jobs without a window; each returns the process's exit code.
enum class HeadlessJob { HdrMerge, OrvikCollections, DerivedDng, ExportBatch };
int runHeadlessJob(HeadlessJob job, Document &document, const CommandLine &commandLine);

// What the stills scripted run keeps between its ticks.
struct StillsRunState {
    bool recipeDone = true;
    bool autoStraightenDone = true;
    bool autoCropDone = true;
    bool randomizeDone = true;
    bool thenDone = true;
    bool zoomDone = true;
    QElapsedTimer stopwatch;
    bool flag = false;
    int counter = 0;
    QList<double> renderMs;
};

void automationTick(StillsRunState &state, int bench, Document &document, MainWindow &window,
                    QApplication &app, const CommandLine &commandLine);
