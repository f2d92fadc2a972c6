/*
 * Prints report lines to the standard streams and waits by running Qt's event loop, so slots and
 * timers can run, and change state, while a caller waits.
 */
#include "app/AutomationIo.h"

#include "automation/ReportLines.h"
#include "document/Document.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace automation {

void writeOut(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fflush(stdout);
}

void writeErr(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
}

void printLevels(const Document &document)
{
    if (const std::optional<LevelStatistics> levels = levelStatistics(document.image()))
        writeOut(levelLine(document.currentLook().recipe.exposureEV, *levels));
}

void waitEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void settleEvents()
{
    waitEvents(700);
}

void waitForEvents(int ms)
{
    // Its timeout is itself an event, so the wait below ends even when nothing else arrives.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool pollUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    // done() is asked before the clock, so a limit of 0 still gets one check; a slow event handler
    // can overrun the limit.
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        waitForEvents(5);
    }
    return true;
}

} // namespace automation
