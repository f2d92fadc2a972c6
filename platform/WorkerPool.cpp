#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace workers {

namespace {

std::atomic<int> chosenSize{0};

// A waiting thread spins this long before it sleeps: long enough to catch
// the next call of a loop that calls the pool back to back, short enough
// that an idle pool costs no CPU.
constexpr auto kSpin = std::chrono::microseconds(30);
// Threads besides the caller; callers may ask for more, never get more.
constexpr int kMaxWorkers = 255;

// Set on a worker for good and on a caller while it runs its call's pieces.
thread_local bool inside = false;

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until done() holds or the spin time is over; returns done().
template <typename Done> bool spinUntil(const Done &done)
{
    const auto end = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done())
                return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= end)
            return done();
    }
}

// A worker's state word: the state in the low bits, above them a count of
// the worker's assignments, so that a caller taking back an assignment that
// never started cannot take back a later one by mistake.
enum : std::uint32_t { kSpinning = 0, kSleeping = 1, kAssigned = 2, kRunning = 3, kStopped = 4 };
constexpr std::uint32_t kStateMask = 7;
constexpr std::uint32_t stateOf(std::uint32_t word)
{
    return word & kStateMask;
}
constexpr std::uint32_t withState(std::uint32_t word, std::uint32_t state)
{
    return (word & ~kStateMask) | state;
}

// What a caller waits on for the last helper to leave its call. Bells are
// never freed (a thread's bell goes back to a free list when the thread
// ends), so a helper that rings one late only causes a spurious wake-up.
struct alignas(64) Bell {
    std::atomic<std::uint32_t> waiting{0};
    Bell *nextFree = nullptr;
};

// A worker handed to a call: enough to take it back if it has not started.
struct Handout {
    int worker;
    std::uint32_t ticket; // the state word the assignment wrote
    std::uint32_t idleState;
};

// One call, on its caller's stack. The pool lock guards the fields below
// `helping` once other threads can see the call.
struct Call {
    detail::PieceRunner run;
    void *context;
    int pieces;
    Bell *bell;
    alignas(64) std::atomic<long long> next{0};
    alignas(64) std::atomic<int> helping{0}; // helpers that may still touch the call
    int wanted = 0;                          // more helpers wanted while listed
    bool listed = false;                     // in the pool's list of calls short of helpers
    int handedOut = 0;
    Handout handouts[kMaxWorkers];

    void work()
    {
        for (long long i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
            run(context, int(i));
    }
    bool piecesLeft() const { return next.load(std::memory_order_relaxed) < pieces; }
};

struct alignas(64) Worker {
    std::atomic<std::uint32_t> word{kSpinning};
    Call *call = nullptr;
    std::thread thread;
};

class Pool {
public:
    // Made once and never freed: workers and late callers may still touch
    // it while the process ends. shutdown() runs at exit.
    static Pool &instance()
    {
        static Pool *pool = [] {
            auto *made = new Pool;
            std::atexit([] { instance().shutdown(); });
            return made;
        }();
        return *pool;
    }

    void run(int pieces, int team, detail::PieceRunner runner, void *context);
    Bell *takeBell();
    void giveBell(Bell *bell);

private:
    void workerMain(int index);
    bool waitForCall(Worker &self);
    Call *afterCall(int index, bool &stop);
    Handout handOut(int index, Call &call);
    bool takeBack(const Handout &handout);
    Call *callShortOfHelpers();
    void offer(int index);
    void grow(int wanted);
    void stopWorker(int index);
    void shutdown();
    static void leave(Call &call);
    static void waitForHelpers(Call &call);

    std::mutex lock;
    bool stopping = false;
    int created = 0;
    std::vector<int> idle;       // workers waiting for a call, most recent last
    std::vector<Call *> shortOf; // calls that got fewer helpers than they asked for
    Bell *freeBells = nullptr;
    Worker workers[kMaxWorkers];
};

// The calling thread's bell, back to the pool when the thread ends.
struct BellHolder {
    Bell *bell = nullptr;
    ~BellHolder()
    {
        if (bell)
            Pool::instance().giveBell(bell);
    }
};
thread_local BellHolder ownBell;

Bell *Pool::takeBell()
{
    {
        const std::lock_guard guard(lock);
        if (Bell *bell = freeBells) {
            freeBells = bell->nextFree;
            return bell;
        }
    }
    return new Bell;
}

void Pool::giveBell(Bell *bell)
{
    const std::lock_guard guard(lock);
    bell->nextFree = freeBells;
    freeBells = bell;
}

void Pool::run(int pieces, int team, detail::PieceRunner runner, void *context)
{
    if (!ownBell.bell)
        ownBell.bell = takeBell();
    Call call;
    call.run = runner;
    call.context = context;
    call.pieces = pieces;
    call.bell = ownBell.bell;
    const int wanted = std::min(team - 1, kMaxWorkers);
    int taken[kMaxWorkers];
    int count = 0;
    bool everListed = false;
    {
        const std::lock_guard guard(lock);
        if (!stopping) {
            grow(wanted);
            count = std::min(wanted, int(idle.size()));
            for (int i = 0; i < count; ++i) {
                taken[i] = idle.back();
                idle.pop_back();
            }
            if (count < wanted) {
                call.wanted = wanted - count;
                call.listed = everListed = true;
                shortOf.push_back(&call);
            }
        }
        call.helping.store(count, std::memory_order_relaxed);
        call.handedOut = count;
    }
    for (int i = 0; i < count; ++i)
        call.handouts[i] = handOut(taken[i], call);

    inside = true;
    call.work();
    inside = false;

    // Every piece is taken: no more helpers join. Those handed the call that
    // have not started go back idle instead of being waited for.
    int handedOut = count;
    if (everListed) {
        const std::lock_guard guard(lock);
        if (call.listed)
            shortOf.erase(std::find(shortOf.begin(), shortOf.end(), &call));
        call.listed = false;
        handedOut = call.handedOut;
    }
    int back[kMaxWorkers];
    int returned = 0;
    for (int i = 0; i < handedOut; ++i)
        if (takeBack(call.handouts[i]))
            back[returned++] = call.handouts[i].worker;
    if (returned > 0) {
        call.helping.fetch_sub(returned, std::memory_order_relaxed);
        const std::lock_guard guard(lock);
        for (int i = 0; i < returned; ++i)
            offer(back[i]);
    }
    waitForHelpers(call);
}

// Starts workers until there are `wanted`; fewer when the system refuses.
void Pool::grow(int wanted)
{
    while (created < wanted) {
        try {
            workers[created].thread = std::thread(&Pool::workerMain, this, created);
        } catch (const std::system_error &) {
            return;
        }
        idle.push_back(created);
        ++created;
    }
}

// Hands a call to a worker taken off the idle list (spinning or sleeping).
Handout Pool::handOut(int index, Call &call)
{
    Worker &worker = workers[index];
    worker.call = &call;
    std::uint32_t word = worker.word.load(std::memory_order_relaxed);
    std::uint32_t ticket = 0;
    do
        ticket = withState(word + kStateMask + 1, kAssigned);
    while (!worker.word.compare_exchange_weak(word, ticket, std::memory_order_acq_rel,
                                              std::memory_order_relaxed));
    if (stateOf(word) == kSleeping)
        worker.word.notify_one();
    return {index, ticket, stateOf(word)};
}

// True when the worker had not started on the call: it is idle again (but
// on no list).
bool Pool::takeBack(const Handout &handout)
{
    std::uint32_t expected = handout.ticket;
    return workers[handout.worker].word.compare_exchange_strong(
        expected, withState(handout.ticket, handout.idleState), std::memory_order_acq_rel);
}

// With the lock held: a listed call with pieces left, now counting one more
// helper; null when there is none.
Call *Pool::callShortOfHelpers()
{
    while (!shortOf.empty()) {
        Call *call = shortOf.back();
        const bool left = call->piecesLeft();
        if (left && --call->wanted > 0) {
            call->helping.fetch_add(1, std::memory_order_relaxed);
            return call;
        }
        shortOf.pop_back();
        call->listed = false;
        if (left) {
            call->helping.fetch_add(1, std::memory_order_relaxed);
            return call;
        }
    }
    return nullptr;
}

// With the lock held: an idle worker on no list joins a call short of
// helpers, or the idle list.
void Pool::offer(int index)
{
    if (stopping) {
        stopWorker(index);
        return;
    }
    if (Call *call = callShortOfHelpers()) {
        call->handouts[call->handedOut++] = handOut(index, *call);
        return;
    }
    idle.push_back(index);
}

void Pool::workerMain(int index)
{
    pthread_setname_np(pthread_self(), "halvex worker");
    inside = true;
    Worker &self = workers[index];
    while (waitForCall(self)) {
        bool stop = false;
        for (Call *call = self.call; call; call = afterCall(index, stop)) {
            call->work();
            leave(*call);
        }
        if (stop)
            return;
    }
}

// Waits for a call (true) or the end of the pool (false): spins a little,
// then sleeps.
bool Pool::waitForCall(Worker &self)
{
    spinUntil([&] { return stateOf(self.word.load(std::memory_order_relaxed)) != kSpinning; });
    for (;;) {
        std::uint32_t word = self.word.load(std::memory_order_acquire);
        switch (stateOf(word)) {
        case kAssigned:
            if (self.word.compare_exchange_strong(word, withState(word, kRunning), std::memory_order_acq_rel))
                return true;
            break;
        case kStopped:
            return false;
        case kSleeping:
            self.word.wait(word, std::memory_order_acquire);
            break;
        default:
            self.word.compare_exchange_strong(word, withState(word, kSleeping), std::memory_order_acq_rel);
            break;
        }
    }
}

// After a worker left a call: the next call short of helpers to join, or
// null with the worker back on the idle list (or told to stop).
Call *Pool::afterCall(int index, bool &stop)
{
    const std::lock_guard guard(lock);
    Worker &self = workers[index];
    if (stopping) {
        stop = true;
        return nullptr;
    }
    if (Call *call = callShortOfHelpers()) {
        self.call = call;
        return call;
    }
    self.word.store(withState(self.word.load(std::memory_order_relaxed), kSpinning),
                    std::memory_order_release);
    idle.push_back(index);
    return nullptr;
}

// A helper is done with the call; the last one wakes the caller if it sleeps.
void Pool::leave(Call &call)
{
    Bell *bell = call.bell;
    if (call.helping.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        bell->waiting.exchange(0, std::memory_order_seq_cst) == 1)
        bell->waiting.notify_one();
}

void Pool::waitForHelpers(Call &call)
{
    if (spinUntil([&] { return call.helping.load(std::memory_order_acquire) == 0; }))
        return;
    Bell &bell = *call.bell;
    for (;;) {
        bell.waiting.store(1, std::memory_order_seq_cst);
        if (call.helping.load(std::memory_order_seq_cst) == 0) {
            bell.waiting.store(0, std::memory_order_relaxed);
            return;
        }
        bell.waiting.wait(1, std::memory_order_acquire);
        if (call.helping.load(std::memory_order_acquire) == 0)
            return;
    }
}

// With the lock held: an idle worker on no list ends.
void Pool::stopWorker(int index)
{
    std::atomic<std::uint32_t> &word = workers[index].word;
    std::uint32_t was = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(was, withState(was, kStopped), std::memory_order_acq_rel))
        ;
    word.notify_one();
}

// At exit: idle workers end and are joined; a worker still busy with a
// call (from a thread that outlives main) is left to end by itself.
void Pool::shutdown()
{
    std::vector<int> ending;
    {
        const std::lock_guard guard(lock);
        stopping = true;
        ending.swap(idle);
        for (int index : ending)
            stopWorker(index);
        for (int index = 0; index < created; ++index)
            if (std::find(ending.begin(), ending.end(), index) == ending.end())
                workers[index].thread.detach();
    }
    for (int index : ending)
        workers[index].thread.join();
}

} // namespace

int poolSize()
{
    if (const int chosen = chosenSize.load(std::memory_order_relaxed); chosen > 0)
        return chosen;
    static const int size = [] {
        if (const char *text = std::getenv("HALVEX_WORKERS")) {
            int value = 0;
            const auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
            if (error == std::errc() && *end == '\0' && value > 0)
                return std::min(value, 256);
        }
        return int(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return size;
}

void setPoolSize(int threads)
{
    chosenSize.store(std::clamp(threads, 0, 256), std::memory_order_relaxed);
}

bool insidePiece()
{
    return inside;
}

void detail::runPieces(int pieces, int team, PieceRunner run, void *context)
{
    if (inside || team <= 1 || pieces <= 1) {
        for (int i = 0; i < pieces; ++i)
            run(context, i);
        return;
    }
    Pool::instance().run(pieces, team, run, context);
}

} // namespace workers
