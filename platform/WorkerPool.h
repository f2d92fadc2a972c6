#pragma once
// The program's one pool of worker threads for CPU loops (OpenMP's, kept alive
// between loops). Every splitter of rows, bands or ranges goes through here, so
// no loop starts threads of its own.
//
// Work is split into contiguous pieces whose bounds depend only on the count
// and the piece count asked for, never on how many threads happen to run, so
// results that depend on the split (sums per band) stay the same on any
// machine. A piece that throws does not end the process: the other pieces
// finish and the first exception is rethrown to the caller.

#include <algorithm>
#include <exception>
#include <mutex>

namespace workers {

// The hardware thread count (at least 1), or HALVEX_WORKERS when set to a
// positive number: the pool's size.
int poolSize();
// Sets the pool's size for the rest of the process (0 goes back to the
// default); benchmarks and tests compare 1 worker with many this way.
void setPoolSize(int threads);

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
    std::exception_ptr failure;
    std::mutex failureLock;
    auto piece = [&](int i) {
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
    };
    if (team == 1) {
        for (int i = 0; i < pieces; ++i)
            piece(i);
    } else {
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
        for (int i = 0; i < pieces; ++i)
            piece(i);
    }
    if (failure)
        std::rethrow_exception(failure);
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

} // namespace workers
