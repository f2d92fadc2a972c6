#pragma once
// Stand-ins for the scripted runs whose own code has not landed yet. Each is
// the least that lets the program start; each is replaced by its real code,
// never grown here. Whatever cannot be done yet says so and fails: nothing
// here reports a success it did not have. Nothing here may define a name that
// a real library defines (the halvex_linkcheck target fails the build if so).

#include <QElapsedTimer>
#include <QList>

class QApplication;
class Document;
class MainWindow;
class MotionDocument;
struct CommandLine;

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
