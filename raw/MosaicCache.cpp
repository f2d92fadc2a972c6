/*
 * Serves decoded mosaics from a process-wide list of at most two records, guarded by one lock. A
 * lookup matches path, options, file time and size; a miss runs readMosaic, which checks the file,
 * picks a decoder and adds the camera names. Decoding happens outside the lock, so two threads
 * missing on the same file may both decode it, and the later insert replaces the earlier record. A
 * file whose time or size cannot be read bypasses the cache.
 */
#include "raw/MosaicCache.h"
#include "platform/LibraryMessages.h"
#include "raw/RawRoads.h"
#include "raw/RawSignature.h"
#include "raw/tiff/LibRawChecks.h"
#include "readers/CameraNames.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

constexpr uint64_t kCacheBytes = 419430400; // 400 MiB

// The mosaic is shared and const: a reader still holding the pointer keeps the samples alive after
// the record is evicted.
struct MosaicCacheEntry {
    std::string path;
    std::string decoder;
    std::string rawCameraDatabase;
    int64_t lastWriteTime = 0;
    uint64_t fileSize = 0;
    std::shared_ptr<const RawMosaic> mosaic;

    // Counts the bytes of the two sample vectors in use, which is what the cache budget is
    // measured against.
    uint64_t payload() const
    {
        return mosaic ? mosaic->samples.size() * sizeof(uint16_t) + mosaic->linear.size() * sizeof(float) : 0;
    }
};

// Stands for the file's content without reading it. The time is a raw count of clock ticks,
// compared here only for equality.
struct Key {
    int64_t lastWriteTime = 0;
    uint64_t fileSize = 0;
};

std::mutex cacheLock;
std::list<MosaicCacheEntry> cache; // least recently used first

// The error_code overloads make a missing file return false instead of throwing, and key is
// written only once both queries have succeeded.
bool keyOf(const std::string &path, Key &key)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    if (error)
        return false;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return false;
    key.lastWriteTime = int64_t(time.time_since_epoch().count());
    key.fileSize = size;
    return true;
}

// The caller must hold cacheLock, and keep it for as long as it uses the returned iterator.
std::list<MosaicCacheEntry>::iterator find(const std::string &path, const DecodeOptions &options,
                                           const Key &key)
{
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->path == path && it->decoder == options.decoder &&
            it->rawCameraDatabase == options.rawCameraDatabase && it->lastWriteTime == key.lastWriteTime &&
            it->fileSize == key.fileSize && it->mosaic)
            return it;
    return cache.end();
}

// Needs cacheLock held. Records are removed by path alone, so a file decoded with other options,
// or changed on disk, replaces its old record instead of sitting beside it.
void insert(MosaicCacheEntry entry)
{
    cache.remove_if([&](const MosaicCacheEntry &e) { return e.path == entry.path; });
    cache.push_back(std::move(entry));
    // The newest record stays however large it is; the older one stays only if both fit the
    // budget. Two mosaics of 120 million 16-bit samples come to 480,000,000 bytes, above
    // 419,430,400, so the older goes.
    while (cache.size() > 1) {
        if (cache.size() == 2 && cache.front().payload() + cache.back().payload() <= kCacheBytes)
            break;
        cache.pop_front();
    }
}

MosaicCacheEntry entryFor(const std::string &path, const DecodeOptions &options, const Key &key,
                          std::shared_ptr<const RawMosaic> mosaic)
{
    return {path,         options.decoder,  options.rawCameraDatabase, key.lastWriteTime,
            key.fileSize, std::move(mosaic)};
}

// A file that cannot be read at all is said in plain words before either
// library words it in its own terms. Only a regular file (or a link to one)
// is opened: a pipe would block the reader, a device never end.
void checkReadable(const std::string &path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        throw std::runtime_error(path + ": the file does not exist or cannot be reached");
    if (const std::string reason = notARegularFile(path); !reason.empty())
        throw std::runtime_error(path + ": " + reason);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error(path + ": the file cannot be opened for reading");
    if (file.peek() == std::ifstream::traits_type::eof())
        throw std::runtime_error(path + ": the file is empty");
    // One check for both roads: a file cut short, or too damaged for LibRaw's
    // parser, is refused once, in the same words, whichever road would take it.
    if (const std::string reason = damagedForLibRaw(path, true); !reason.empty())
        throw std::runtime_error(path + ": " + reason);
}

} // namespace

namespace {

// A named decoder runs alone and its error passes through unchanged. Any other value tries
// RawSpeed, then LibRaw. Only std::runtime_error leads to the second attempt; std::bad_alloc, for
// one, goes straight to the caller.
RawMosaic readEitherRoad(const std::string &path, const DecodeOptions &options)
{
    if (options.decoder == "rawspeed")
        return readWithRawSpeed(path, options.rawCameraDatabase);
    if (options.decoder == "libraw")
        return readWithLibRaw(path);
    std::string first;
    try {
        return readWithRawSpeed(path, options.rawCameraDatabase);
    } catch (const std::runtime_error &e) {
        // Copied because the exception and its text end with this handler, while the message is
        // needed if LibRaw fails too.
        first = e.what();
    }
    try {
        return readWithLibRaw(path);
    } catch (const std::runtime_error &e) {
        // Asked only after both decoders have failed, because the answer can take a read through
        // the whole file.
        if (isNikonHighEfficiency(path))
            throw std::runtime_error(
                "it is a Nikon High Efficiency RAW (HE or HE\u2605), a format Halvex cannot "
                "read. Set the camera to Lossless compressed RAW, or edit this one in "
                "Lightroom or NX Studio.");
        // Both roads' texts about a text file or the like say nothing useful.
        if (!hasRawSignature(path))
            throw std::runtime_error(path + ": it is not a RAW picture");
        // Both roads may find the same fault in the file's own tags.
        throw std::runtime_error(first == e.what() ? first : first + "; " + e.what());
    }
}

} // namespace

RawMosaic readMosaic(const std::string &path, const DecodeOptions &options)
{
    const librarymessages::ReadingFile reading(path);
    checkReadable(path);
    RawMosaic mosaic = readEitherRoad(path, options);
    // The exports copy the camera's names as the file writes them; a picture
    // handed over to an export may be gone from the disk by then.
    const cameranames::Written written = cameranames::asWritten(QString::fromStdString(path));
    mosaic.writtenMake = written.make.toStdString();
    mosaic.writtenModel = written.model.toStdString();
    // Three zeros mark an unusable neutral. This only prints a notice; the mosaic is returned with
    // the zeros in place.
    if (mosaic.asShotNeutral[0] == 0.0f && mosaic.asShotNeutral[1] == 0.0f && mosaic.asShotNeutral[2] == 0.0f)
        std::fprintf(stderr,
                     "%s: its as-shot white balance (AsShotNeutral) is damaged: \"As shot\" uses the "
                     "camera's daylight white\n",
                     std::filesystem::path(path).filename().c_str());
    return mosaic;
}

std::shared_ptr<const RawMosaic> openSharedMosaic(const std::string &path, const DecodeOptions &options)
{
    Key key;
    // Without a key there is nothing to match or store, but the read still runs so that its error
    // reaches the caller.
    if (!keyOf(path, key))
        return std::make_shared<const RawMosaic>(readMosaic(path, options));
    {
        const std::lock_guard guard(cacheLock);
        const auto found = find(path, options, key);
        if (found != cache.end()) {
            // Moves the record to the most recent end without copying it; splice leaves the
            // iterator valid for the next line.
            cache.splice(cache.end(), cache, found);
            return found->mosaic;
        }
    }
    // The key was taken before this decode, so if the file's time or size changes meanwhile, the
    // record keeps the old values and the next lookup misses.
    auto shared = std::make_shared<const RawMosaic>(readMosaic(path, options));
    const std::lock_guard guard(cacheLock);
    insert(entryFor(path, options, key, shared));
    return shared;
}

RawMosaic openMosaic(const std::string &path, const DecodeOptions &options)
{
    Key key;
    if (!keyOf(path, key))
        return readMosaic(path, options);
    std::shared_ptr<const RawMosaic> hit;
    {
        const std::lock_guard guard(cacheLock);
        const auto found = find(path, options, key);
        if (found != cache.end()) {
            cache.splice(cache.end(), cache, found);
            hit = found->mosaic;
        }
    }
    // The copy is made outside the lock, so a preload never waits on it.
    if (hit)
        return *hit;
    RawMosaic mosaic = readMosaic(path, options);
    // The cache gets a separate copy, so the caller may alter its own mosaic without touching what
    // later readers see.
    auto shared = std::make_shared<const RawMosaic>(mosaic);
    const std::lock_guard guard(cacheLock);
    insert(entryFor(path, options, key, std::move(shared)));
    return mosaic;
}

void preloadMosaic(const std::string &path, const DecodeOptions &options)
{
    Key key;
    if (!keyOf(path, key))
        return;
    {
        const std::lock_guard guard(cacheLock);
        const auto found = find(path, options, key);
        if (found != cache.end()) {
            cache.splice(cache.end(), cache, found);
            return;
        }
    }
    auto shared = std::make_shared<const RawMosaic>(readMosaic(path, options));
    const std::lock_guard guard(cacheLock);
    // The most recent record is lifted out and put back after the new one. With A and B cached and
    // B in use, preloading C leaves C then B. If those two exceed the budget, the second insert
    // drops C, so the preload never pushes out B.
    std::optional<MosaicCacheEntry> inUse;
    if (!cache.empty()) {
        inUse = std::move(cache.back());
        cache.pop_back();
    }
    insert(entryFor(path, options, key, std::move(shared)));
    if (inUse)
        insert(std::move(*inUse));
}

void forgetMosaic(const std::string &path)
{
    // Declared before the guard and so destroyed after it, which keeps a large release from
    // holding up other threads.
    std::shared_ptr<const RawMosaic> dropped; // freed outside the lock
    const std::lock_guard guard(cacheLock);
    // Stopping at the first match is enough, as insert keeps one record per path.
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->path == path) {
            dropped = std::move(it->mosaic);
            cache.erase(it);
            break;
        }
}

// Looks for the maker's name in the first 64 KiB, which spares other files the full scan, then
// searches the whole file for a four-byte marker. An unreadable file gives false.
bool isNikonHighEfficiency(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string head(65536, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    if (head.size() < 5 || head.find("NIKON") == std::string::npos)
        return false;
    // A file shorter than the head buffer leaves the stream failed, and the seek would not work
    // until that is cleared.
    in.clear();
    in.seekg(0);
    static const std::string marker("\xFF\x10\xFF\x50", 4);
    std::string carry;
    std::string chunk(4194304, '\0');
    for (;;) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        const auto got = size_t(in.gcount());
        if (got == 0)
            return false;
        const std::string window = carry + chunk.substr(0, got);
        if (window.find(marker) != std::string::npos)
            return true;
        // Keeps the last three bytes, one fewer than the marker, so a marker split between two
        // chunks is whole in the next window.
        carry = window.substr(window.size() > 3 ? window.size() - 3 : 0);
        // Tested after the search, so the short final chunk is still looked at.
        if (!in)
            return false;
    }
}
