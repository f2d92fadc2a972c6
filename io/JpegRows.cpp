/*
 * Compresses a JPEG on a job of its own while the caller is still making rows. addRows converts
 * floats to 8-bit bands and queues them; encode takes them in order through libjpeg into a growing
 * byte array, and finish closes the queue, waits and hands the array over. Both sides meet in
 * Shared, under one mutex and one condition variable. The calls go: construct, addRows from top to
 * bottom, finish once. A libjpeg error jumps back into the encoding job, is stored there and
 * surfaces in finish.
 */
#include "io/JpegRows.h"

#include "platform/Jobs.h"

#include <QtGlobal>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpegrows {

namespace detail {

// Rows the encoder may have waiting: enough to keep it busy while the next
// rows are made, few enough that a slow encoder holds back the caller
// rather than the memory.
constexpr std::size_t kMostWaiting = 6;

// A reused buffer may be longer than its content, so `count` and not rows.size() says how many
// rows are valid.
struct Band {
    std::vector<std::uint8_t> rows;
    int count = 0;
};

} // namespace detail

using detail::Band;
using detail::kMostWaiting;

// `lock` guards waiting, spare, closed, failed and failure while the job runs. rowsGiven belongs
// to the caller's side and encoded to the encoder until its future is ready.
struct Writer::Shared {
    Settings settings;

    // libjpeg's state; touched by the encoder thread only once it runs.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    QByteArray encoded;
    std::vector<JSAMPROW> rowPointers;
    // Set once jpeg_create_compress has returned, so that encode destroys the libjpeg state only
    // if there is one.
    bool created = false;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Band> waiting;
    std::vector<Band> spare; // bands the encoder is done with, for reuse
    bool closed = false;     // no more rows come
    bool failed = false;
    std::string failure;

    int rowsGiven = 0;
    std::future<void> encoder; // the encoding job, done once the future is ready

    // Blocks while kMostWaiting bands are queued. A failure also ends the wait, because a stopped
    // encoder would never make room again.
    Band takeSpare(std::size_t bytes)
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return waiting.size() < kMostWaiting || failed; });
        Band band;
        if (!spare.empty()) {
            band = std::move(spare.back());
            spare.pop_back();
        }
        guard.unlock();
        // Never shrinks: a 44-row band keeps the buffer of a 128-row one, and growing it back
        // would zero the bytes again for nothing.
        band.rows.resize(std::max(band.rows.size(), bytes));
        return band;
    }

    // After a failure the band is dropped silently; the caller learns of the error from finish().
    void give(Band band)
    {
        {
            std::lock_guard guard(lock);
            if (failed)
                return;
            waiting.push_back(std::move(band));
        }
        // One condition serves both the encoder waiting for rows and the caller waiting for room,
        // so all waiters are woken.
        changed.notify_all();
    }
};

namespace {

using Shared = Writer::Shared;

Shared &sharedOf(j_common_ptr cinfo)
{
    return *static_cast<Shared *>(cinfo->client_data);
}

// libjpeg requires that error_exit does not return. The message is formatted into Shared, where it
// survives the jump, and the setjmp of the running step then returns 1.
[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    Shared &s = sharedOf(cinfo);
    (*cinfo->err->format_message)(cinfo, s.message);
    std::longjmp(s.jump, 1);
}

// Replaces libjpeg's default, which prints its messages to stderr.
void quiet(j_common_ptr) {}

// The compressed bytes go into one growing array.
constexpr std::size_t kChunk = 1 << 16;

void initDestination(j_compress_ptr cinfo)
{
    Shared &s = sharedOf(reinterpret_cast<j_common_ptr>(cinfo));
    s.encoded.resize(kChunk);
    s.destination.next_output_byte = reinterpret_cast<JOCTET *>(s.encoded.data());
    s.destination.free_in_buffer = kChunk;
}

// libjpeg calls this when the whole chunk is used, so the next one begins at the old size. The
// pointer is taken anew because resize may move the array; TRUE lets compression go on.
boolean emptyOutput(j_compress_ptr cinfo)
{
    Shared &s = sharedOf(reinterpret_cast<j_common_ptr>(cinfo));
    const qsizetype used = s.encoded.size();
    s.encoded.resize(used + qsizetype(kChunk));
    s.destination.next_output_byte = reinterpret_cast<JOCTET *>(s.encoded.data() + used);
    s.destination.free_in_buffer = kChunk;
    return TRUE;
}

// Cuts off the unused tail of the last chunk: 131072 bytes with 60000 free leave 71072.
void termDestination(j_compress_ptr cinfo)
{
    Shared &s = sharedOf(reinterpret_cast<j_common_ptr>(cinfo));
    s.encoded.resize(s.encoded.size() - qsizetype(s.destination.free_in_buffer));
}

// Each call below sets the jump its libjpeg calls return to; none holds an
// object with a destructor across them.
bool start(Shared &s)
{
    if (setjmp(s.jump))
        return false;
    // This call clears the struct except for err and client_data, which the constructor has set;
    // the destination therefore has to be attached afterwards.
    jpeg_create_compress(&s.cinfo);
    s.created = true;
    s.cinfo.dest = &s.destination;
    const Settings &o = s.settings;
    s.cinfo.image_width = JDIMENSION(o.width);
    s.cinfo.image_height = JDIMENSION(o.height);
    s.cinfo.input_components = 3;
    s.cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space to be set, and resets density and quality, so both are set after it.
    jpeg_set_defaults(&s.cinfo);
    // The density as Qt's writer gives it: dots per inch when the resolution
    // is nearer a whole number of them than of dots per centimetre.
    const double dpmX = o.dotsPerMeterX, dpmY = o.dotsPerMeterY;
    // For 11811 dots per metre the inch error is about 0.0006 per axis (299.9994) and the
    // centimetre error 0.11 (118.11), so the file says 300 dots per inch.
    const double diffInch = qAbs(dpmX * 2.54 / 100. - qRound(dpmX * 2.54 / 100.)) +
                            qAbs(dpmY * 2.54 / 100. - qRound(dpmY * 2.54 / 100.));
    const double diffCm =
        (qAbs(dpmX / 100. - qRound(dpmX / 100.)) + qAbs(dpmY / 100. - qRound(dpmY / 100.))) * 2.54;
    if (diffInch < diffCm) {
        s.cinfo.density_unit = 1;
        s.cinfo.X_density = UINT16(qRound(dpmX * 2.54 / 100.));
        s.cinfo.Y_density = UINT16(qRound(dpmY * 2.54 / 100.));
    } else {
        s.cinfo.density_unit = 2;
        s.cinfo.X_density = UINT16((o.dotsPerMeterX + 50) / 100);
        s.cinfo.Y_density = UINT16((o.dotsPerMeterY + 50) / 100);
    }
    jpeg_set_quality(&s.cinfo, std::clamp(o.quality, 0, 100), TRUE);
    // The profile markers must come after this call and before the first row.
    jpeg_start_compress(&s.cinfo, TRUE);
    if (!o.icc.isEmpty())
        jpeg_write_icc_profile(&s.cinfo, reinterpret_cast<const JOCTET *>(o.icc.constData()),
                               unsigned(o.icc.size()));
    return true;
}

// Compresses one band whose rows are packed without padding. The pointer table must already be
// large enough: encode grows it beforehand, so no allocation happens between setjmp and a possible
// jump.
bool compress(Shared &s, Band &band)
{
    if (setjmp(s.jump))
        return false;
    const std::size_t rowBytes = std::size_t(s.settings.width) * 3;
    for (int y = 0; y < band.count; ++y)
        s.rowPointers[std::size_t(y)] = band.rows.data() + std::size_t(y) * rowBytes;
    JDIMENSION written = 0;
    // jpeg_write_scanlines may take fewer rows than offered, so the rest is offered again.
    while (written < JDIMENSION(band.count))
        written +=
            jpeg_write_scanlines(&s.cinfo, s.rowPointers.data() + written, JDIMENSION(band.count) - written);
    return true;
}

// Writes out the remaining data and calls termDestination; libjpeg treats missing rows as an error
// here.
bool finishCompress(Shared &s)
{
    if (setjmp(s.jump))
        return false;
    jpeg_finish_compress(&s.cinfo);
    return true;
}

// The body of the encoding job. It compresses bands until the queue is closed and empty, then
// finishes the file or records the failure.
void encode(Shared &s)
{
    bool ok = start(s);
    while (ok) {
        Band band;
        {
            std::unique_lock guard(s.lock);
            s.changed.wait(guard, [&s] { return !s.waiting.empty() || s.closed; });
            // Empty here means closed as well. Testing the queue and not `closed` lets the bands
            // queued before finish() still be compressed.
            if (s.waiting.empty())
                break;
            band = std::move(s.waiting.front());
            s.waiting.pop_front();
        }
        // A place in the queue is free now, for which takeSpare may be waiting. The compression
        // itself runs without the lock.
        s.changed.notify_all();
        if (s.rowPointers.size() < std::size_t(band.count))
            s.rowPointers.resize(std::size_t(band.count));
        ok = compress(s, band);
        std::lock_guard guard(s.lock);
        s.spare.push_back(std::move(band));
    }
    bool abandoned = false;
    {
        std::lock_guard guard(s.lock);
        abandoned = s.failed;
    }
    // An abandoned writer has not had all its rows, so finishing it would only raise a libjpeg
    // error.
    if (ok && !abandoned)
        ok = finishCompress(s);
    if (s.created)
        jpeg_destroy_compress(&s.cinfo);
    // Setting `failed` before the notification below releases a caller blocked in takeSpare.
    if (!ok) {
        std::lock_guard guard(s.lock);
        s.failed = true;
        s.failure = s.message;
        s.waiting.clear();
    }
    s.changed.notify_all();
}

} // namespace

Writer::Writer(const Settings &settings) : d(std::make_unique<Shared>())
{
    if (settings.width <= 0 || settings.height <= 0 || settings.width > JPEG_MAX_DIMENSION ||
        settings.height > JPEG_MAX_DIMENSION)
        throw std::runtime_error("a JPEG cannot hold a picture of this size");
    d->settings = settings;
    // The callbacks and client_data must be in place before the job starts, since its first
    // libjpeg call may already use them.
    d->cinfo.err = jpeg_std_error(&d->errors);
    d->errors.error_exit = errorExit;
    d->errors.output_message = quiet;
    d->cinfo.client_data = d.get();
    d->destination.init_destination = initDestination;
    d->destination.empty_output_buffer = emptyOutput;
    d->destination.term_destination = termDestination;
    // The job holds a bare pointer to Shared; the destructor keeps it valid by waiting for the
    // job.
    d->encoder = jobs::startedNow([s = d.get()] { encode(*s); });
}

Writer::~Writer()
{
    // The future is no longer valid once finish() has called get(), and then no job is left to
    // stop.
    if (!d->encoder.valid())
        return;
    {
        std::lock_guard guard(d->lock);
        d->failed = true; // nothing more is wanted
        d->closed = true;
        d->waiting.clear();
    }
    d->changed.notify_all();
    d->encoder.wait();
}

void Writer::addRows(const float *rgba, int first, int count)
{
    if (count <= 0)
        return;
    // After rows 0 to 127 the next call must start at 128; a gap, a repeat or a row past the
    // height is refused.
    if (first != d->rowsGiven || first + count > d->settings.height)
        throw std::runtime_error("JPEG rows must come in order, each once");
    const int width = d->settings.width;
    Band band = d->takeSpare(std::size_t(width) * 3 * std::size_t(count));
    samples::toRgb8Rows(std::span<const float>(rgba, std::size_t(width) * std::size_t(count) * 4), width,
                        count, d->settings.curve, d->settings.dither, band.rows.data(),
                        std::size_t(width) * 3, 0, first);
    band.count = count;
    d->rowsGiven += count;
    d->give(std::move(band));
}

bool Writer::complete() const
{
    return d->rowsGiven == d->settings.height;
}

QByteArray Writer::finish()
{
    if (d->rowsGiven != d->settings.height)
        throw std::runtime_error("the JPEG is missing rows");
    {
        std::lock_guard guard(d->lock);
        d->closed = true;
    }
    d->changed.notify_all();
    // Returns when the job is over and rethrows what it threw. From here on Shared can be read
    // without the lock.
    d->encoder.get();
    if (d->failed)
        throw std::runtime_error("the JPEG encoder failed: " + d->failure);
    // The bytes are moved out and the future is used up, so finish() works once per writer.
    return std::move(d->encoded);
}

} // namespace jpegrows
