/*
 * Ends a scripted run on its first tick with exit code 1.
 */
#include "app/standins/StandIns.h"

#include "app/standins/NotYet.h"

#include <QApplication>
#include <QTimer>

void automationTick(StillsRunState &state, int, Document &, MainWindow &, QApplication &app,
                    const CommandLine &)
{
    // Further ticks stop here, so the notice appears once per state.
    if (state.flag)
        return;
    state.flag = true;
    standins::notYet("Scripted runs");
    app.exit(1);
}
