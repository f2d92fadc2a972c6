#pragma once
// The program's one pool of worker threads for CPU loops: oneTBB's threads,
// kept alive between loops. Every splitter of rows, bands or ranges goes
// through here, so no loop starts threads of its own.
//
// Work is split into contiguous pieces whose bounds depend only on the count
// and the piece count asked for, never on how many threads happen to run, so
// results that depend on the split (sums per band) stay the same on any
// machine. A piece that throws does not end the process: the other pieces
// finish and the first exception is rethrown to the caller.
//
// The calling thread works on its own call's pieces too, so a call finishes
// even when every worker is busy with another caller's. A call made from
// inside a piece runs serially on that thread. Idle workers sleep.
//
// Why oneTBB: our own pool of threads (spinning, then sleeping on a futex)
// was measured beside oneTBB's parallel_for (bench_workerpool, and the 24 MP
// export of bench_render with every call of the pool sent to oneTBB) on light
// and heavy row work, on one thread and on several, and on calls of empty
// pieces. Our own pool was nowhere measurably faster, and far slower to start
// a call, so its threads went and the calls run on oneTBB: one arena per team
// size, each piece a task.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace workers {

// The processors the process may run on (at least 1), or HALVEX_WORKERS when
// set to a positive number: the pool's size.
int poolSize();
// Sets the pool's size for the rest of the process (0 goes back to the
// default); benchmarks and tests compare 1 worker with many this way.
void setPoolSize(int threads);

// poolSize() capped at `most` (at least 1), for loops that gain nothing from
// more threads.
inline int poolSizeUpTo(int most)
{
    return std::clamp(poolSize(), 1, std::max(1, most));
}

// True while this thread runs a piece of a call shared with other threads:
// a call made from here runs serially.
bool insidePiece();

namespace detail {
using PieceRunner = void (*)(void *context, int piece);
// Runs run(context, i) once for every i in [0, pieces) on the caller and at
// most team - 1 workers; run must not throw.
void runPieces(int pieces, int team, PieceRunner run, void *context);
} // namespace detail

// Runs body(first, last) for the half-open pieces of [0, count): `pieces`
// pieces of near-equal size (piece i covers count * i / pieces up to
// count * (i + 1) / pieces), on at most `threads` threads of the pool
// (poolSize() when 0 or less). Returns after every piece is done.
template <typename Body> void forPieces(int count, int pieces, int threads, const Body &body)
{
    if (count <= 0)
        return;
    pieces = std::clamp(pieces, 1, count);
    const int team = std::clamp(threads > 0 ? threads : poolSize(), 1, pieces);
    struct Call {
        const Body &body;
        int count, pieces;
        std::exception_ptr failure;
        std::mutex failureLock;
        void piece(int i) noexcept
        {
            try {
                const int first = int(static_cast<long long>(count) * i / pieces);
                const int last = int(static_cast<long long>(count) * (i + 1) / pieces);
                if (first < last)
                    body(first, last);
            } catch (...) {
                const std::lock_guard guard(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    } call{body, count, pieces, {}, {}};
    if (team == 1) {
        for (int i = 0; i < pieces; ++i)
            call.piece(i);
    } else {
        detail::runPieces(
            pieces, team, [](void *context, int i) { static_cast<Call *>(context)->piece(i); }, &call);
    }
    if (call.failure)
        std::rethrow_exception(call.failure);
}

// Runs body(first, last) for one contiguous piece of [0, count) per thread
// of a team of at most `threads` (poolSize() when 0 or less), cut as
// forPieces cuts them; below `least` items a thread, the whole count runs as
// one piece on the caller, where waking the team costs more than it saves.
template <typename Body> void forThreadPieces(int count, int threads, int least, const Body &body)
{
    const int team = std::max(1, threads > 0 ? threads : poolSize());
    forPieces(count, count < least * team ? 1 : team, team, body);
}

// Runs body(i) for every i in [0, count), interleaved: piece k of `pieces`
// takes k, k + pieces, k + 2 pieces, ... on at most `threads` threads
// (poolSize() when 0 or less). Spreads rows of uneven cost evenly.
template <typename Body> void forInterleaved(int count, int pieces, int threads, const Body &body)
{
    if (count <= 0)
        return;
    pieces = std::max(1, pieces);
    forPieces(pieces, pieces, threads, [&](int first, int last) {
        for (int k = first; k < last; ++k)
            for (int i = k; i < count; i += pieces)
                body(i);
    });
}

// Runs body(first, last) for `pieces` near-equal spans of [0, count) (span k
// covers count * k / pieces up to count * (k + 1) / pieces; empty spans are
// not run) on at most `threads` threads: for counts of values, which may pass
// what an int holds.
template <typename Body> void forSpans(std::size_t count, int pieces, int threads, const Body &body)
{
    pieces = std::max(1, pieces);
    forPieces(pieces, pieces, threads, [&](int first, int last) {
        for (int k = first; k < last; ++k) {
            const std::size_t a = count * std::size_t(k) / std::size_t(pieces);
            const std::size_t b = count * std::size_t(k + 1) / std::size_t(pieces);
            if (a < b)
                body(a, b);
        }
    });
}

// Rows of a picture in bands of about `grain` rows each (at least one band
// per thread where there are rows enough), on at most `threads` threads.
template <typename Body> void forRows(int rows, const Body &body, int threads = 0, int grain = 16)
{
    if (rows <= 0)
        return;
    const int team = threads > 0 ? threads : poolSize();
    const int bands = std::max(std::min(rows, team), (rows + std::max(1, grain) - 1) / std::max(1, grain));
    forPieces(rows, bands, team, body);
}

// The bands forBands cuts [0, count) into: `bands` bands of ceil(count /
// bands) items, band b starting at b times that length, the last one shorter
// and fewer bands where the items run out first.
inline std::vector<std::pair<int, int>> bandsOf(int count, int bands)
{
    std::vector<std::pair<int, int>> out;
    if (count <= 0)
        return out;
    const long long length = (count + std::max(1, bands) - 1LL) / std::max(1, bands);
    for (long long first = 0; first < count; first += length)
        out.emplace_back(int(first), int(std::min<long long>(count, first + length)));
    return out;
}

// Runs body(first, last) for every band of bandsOf(count, bands) on at most
// `threads` threads (poolSize() when 0 or less). Loops whose results depend
// on where a band starts (state carried down a band, sums per band) split
// this way on every machine for a given band count.
template <typename Body> void forBands(int count, int bands, int threads, const Body &body)
{
    if (count <= 0)
        return;
    const long long length = (count + std::max(1, bands) - 1LL) / std::max(1, bands);
    const int made = int((count + length - 1) / length);
    forPieces(made, made, threads, [&](int firstBand, int lastBand) {
        for (int b = firstBand; b < lastBand; ++b)
            body(int(b * length), int(std::min<long long>(count, (b + 1) * length)));
    });
}

// Runs body(i) for every i in [0, count), each as a piece of its own, on at
// most `threads` threads (poolSize() when 0 or less).
template <typename Body> void forEach(int count, int threads, const Body &body)
{
    forPieces(count, count, threads, [&](int first, int last) {
        for (int i = first; i < last; ++i)
            body(i);
    });
}

} // namespace workers
