/*
 * Decides on each tick whether a scripted run may go on: isReady judges the current activity,
 * nextReadyTicks counts ready ticks in a row, and readyTicksNeeded gives the count to reach.
 */
#include "automation/Readiness.h"

namespace automation {

bool isReady(const DocumentActivity &document, const BenchProgress &bench)
{
    // False before the first sample and again once the wanted number is reached.
    const bool dragActive =
        bench.drag && bench.recipeDone && bench.samples >= 1 && bench.samples < bench.wanted;
    if (document.decoding && !(dragActive && document.whiteBalanceRedecode))
        return false;
    if (document.rendering || !document.imageShown || document.jobRunning)
        return false;
    if (document.renderPending && !(bench.drag && bench.samples < bench.wanted))
        return false;
    return true;
}

int readyTicksNeeded(const BenchProgress &bench)
{
    if (bench.drag && bench.recipeDone && bench.samples >= 1)
        return 1;
    return 3;
}

int nextReadyTicks(int readyTicks, bool ready)
{
    return ready ? readyTicks + 1 : 0;
}

} // namespace automation
