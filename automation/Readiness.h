#pragma once
// Whether a scripted run may take its next step: the picture is decoded,
// rendered and quiet, and enough quiet ticks have passed in a row.

namespace automation {

struct DocumentActivity {
    bool decoding = false;
    bool whiteBalanceRedecode = false; // the pending decode changes only the white balance
    bool rendering = false;
    bool imageShown = false;
    bool jobRunning = false;
    bool renderPending = false; // the delayed re-render is armed
};

struct BenchProgress {
    bool drag = false; // HALVEX_BENCH_DRAG
    bool recipeDone = true;
    int samples = 0;
    int wanted = 0; // --bench
};

// The drag benchmark measures back-to-back renders: after its first sample
// it tolerates a white-balance-only decode and a pending re-render.
bool isReady(const DocumentActivity &document, const BenchProgress &bench);

// Ready ticks needed before a step: 3, or 1 once the drag benchmark has
// taken its first sample.
int readyTicksNeeded(const BenchProgress &bench);

// The ready-tick count after this tick.
int nextReadyTicks(int readyTicks, bool ready);

} // namespace automation
