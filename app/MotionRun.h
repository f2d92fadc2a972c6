#pragma once
// The scripted run of the video editor: seeks the open clip, plays it for a
// while, writes the look as a lookup table, exports a movie, draws the window
// and the frame to PNG files and prints timings, then ends the process. All
// of it runs in one 100 ms timer on the GUI thread.

class MotionDocument;
class QApplication;
class QString;
class QWidget;
struct CommandLine;

// Opens `clip` in the document, then starts the run's timer; the caller runs
// the event loop, which ends with the run's exit code. The process ends with
// an error if the run outlasts its wall-clock limit.
void startMotionRun(QApplication &app, MotionDocument &motion, QWidget &window,
                    const CommandLine &commandLine, const QString &clip);
