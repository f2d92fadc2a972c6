#include "engine/model/GpuEdits.h"

#include <atomic>
#include <cstdlib>

namespace {

// Constant-initialised, so a reader running before the start-up value below
// is stored still sees the default rather than an unset object.
constinit std::atomic<bool> gpuEditsOn{true};

// Runs while static objects are initialised, before main: nothing else runs
// yet, so a plain release store is enough.
[[maybe_unused]] const bool startValueStored = [] {
    if (std::getenv("HALVEX_CPU_EDITS"))
        gpuEditsOn.store(false, std::memory_order_release);
    return true;
}();

} // namespace

void setGpuEdits(bool on)
{
    gpuEditsOn.exchange(on);
}

bool gpuEditsEnabled()
{
    return gpuEditsOn.load();
}
