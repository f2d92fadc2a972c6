#pragma once
// The quick-preview batch's own thread: one engine decodes each picture in
// turn, and its decode stores the quick preview it makes. The texts the
// Document shows for a batch live here too.

#include "document/DocumentEngine.h"
#include "platform/AppData.h"
#include "raw/DecodeKey.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

namespace quickbatch {

struct Outcome {
    int done = 0; // pictures decoded or failed
    int failed = 0;
    int total = 0;
};

// Runs on the calling thread with an engine of its own, made by makeEngine
// and destroyed before the wait for the quick-preview writes on the global
// pool (at most writesWaitMs). cancel is read before each picture;
// progress(done, total) follows every picture.
Outcome run(const std::vector<DecodeKey> &keys, const AppData &folders,
            const DocumentEngineFactory &makeEngine, const std::atomic<bool> &cancel,
            const std::function<void(int done, int total)> &progress, int writesWaitMs = 30000);

// The status line when nothing needs making: `served` files already had their
// quick preview or open in Film Edit.
QString nothingToDoText(int served);
QString startText(int total);
QString progressText(int done, int total);
QString outcomeText(const Outcome &outcome);

} // namespace quickbatch
