#include "app/standins/StandIns.h"

#include "app/standins/NotYet.h"

#include <QApplication>
#include <QTimer>

void automationTick(StillsRunState &state, int, Document &, MainWindow &, QApplication &app,
                    const CommandLine &)
{
    if (state.flag)
        return;
    state.flag = true;
    standins::notYet("Scripted runs");
    app.exit(1);
}

void startMotionRun(QApplication &app, MotionDocument &, MainWindow &, const CommandLine &)
{
    QTimer::singleShot(0, &app, [&app] {
        standins::notYet("Scripted runs of the video editor");
        app.exit(1);
    });
}
