#include "raw/rawspeed/RawSpeedDecoder.h"
#include "picture/Orientation.h"
#include "raw/dng/DngImage.h"
#include "platform/Matrix3.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"
#include "tiff/TiffFile.h"

#include "RawSpeed-API.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>

namespace {

// Loaded camera databases by path, kept for the process's life.
const rawspeed::CameraMetaData &cameraDatabase(const std::string &path)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<const rawspeed::CameraMetaData>> databases;
    const std::lock_guard guard(lock);
    auto &entry = databases[path];
    if (!entry)
        entry = std::make_unique<const rawspeed::CameraMetaData>(path.c_str());
    return *entry;
}

[[noreturn]] void refuse(const std::string &path, const char *reason)
{
    throw std::runtime_error(path + ": " + reason);
}

// rawspeed builds its deflate decompressor outside its own error handling, in
// a function that may not throw: a predictor it does not take ends the process.
// Such files are refused here and left to the other road.
bool deflateRawspeedCannotTake(const uint8_t *data, size_t size)
{
    const tiff::TiffFile tiff(data, size);
    if (!tiff.valid())
        return false;
    // rawspeed takes a raw image from directories of any photometric
    // interpretation, and reads values of signed types too (found by fuzzing).
    auto value = [&](const tiff::TiffFile::Directory &d, uint16_t tag) {
        const std::vector<double> v = tiff.reals(d, tag, 1);
        return v.empty() ? -1.0 : v[0];
    };
    for (const tiff::TiffFile::Directory &d : tiff.directories()) {
        if (value(d, 259) != 8)
            continue;
        const double predictor = value(d, 317);
        if (predictor != 3 && predictor != 34894 && predictor != 34895)
            return true;
    }
    return false;
}

// The bytes of a regular file that RawSpeed's reader would take, read in
// pieces on the pool into pages made ready there, and zeroed padding after
// them; none for anything else, which RawSpeed's own reader then refuses in
// its own words. One thread reading a 48 MB file into fresh pages was a
// serial stretch at the start of every open of a large picture.
constexpr std::size_t kReadPadding = 64;

std::size_t fileSizeOf(const unset::Buffer<uint8_t> &bytes)
{
    return bytes.size() - kReadPadding;
}

std::optional<unset::Buffer<uint8_t>> readOnPool(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        std::uint64_t(st.st_size) > std::numeric_limits<rawspeed::Buffer::size_type>::max()) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = std::size_t(st.st_size);
    unset::Buffer<uint8_t> bytes(size + kReadPadding);
    std::fill(bytes.begin() + std::ptrdiff_t(size), bytes.end(), uint8_t(0));
    constexpr std::size_t kPiece = std::size_t(4) << 20;
    const int pieces = int((size + kPiece - 1) / kPiece);
    std::atomic<bool> cut{false};
    workers::forPieces(pieces, pieces, 0, [&](int first, int last) {
        for (std::size_t at = std::size_t(first) * kPiece, end = std::min(size, std::size_t(last) * kPiece);
             at < end && !cut;) {
            const ssize_t got = ::pread(fd, bytes.data() + at, end - at, off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                cut = true; // shorter than it was: the file changed while it was read
            else
                at += std::size_t(got);
        }
    });
    ::close(fd);
    if (cut)
        return std::nullopt;
    return bytes;
}

RawMosaic decode(const std::string &path, const std::string &databasePath)
{
    // The decoder and the image point into this buffer: it outlives both.
    std::unique_ptr<const rawspeed::Buffer> file;
    const std::optional<unset::Buffer<uint8_t>> read = readOnPool(path);
    if (read)
        file = std::make_unique<const rawspeed::Buffer>(read->data(), rawspeed::Buffer::size_type(fileSizeOf(*read)));
    else
        file = rawspeed::FileReader(path.c_str()).readFile();
    if (deflateRawspeedCannotTake(file->begin(), file->getSize()))
        refuse(path, "deflate data with a predictor RawSpeed does not take");
    // The camera database is first needed here: a first decode that starts
    // while it is still being read ahead reads the file meanwhile.
    const rawspeed::CameraMetaData &meta = cameraDatabase(databasePath);
    rawspeed::RawParser parser(*file);
    std::unique_ptr<rawspeed::RawDecoder> decoder = parser.getDecoder(&meta);
    decoder->failOnUnknown = true;
    decoder->checkSupport(&meta);
    decoder->decodeRaw();
    decoder->decodeMetaData(&meta);
    rawspeed::RawImage image = decoder->mRaw;
    rawspeed::RawImageData &raw = *image.get();
    // rawspeed keeps going past a damaged or missing piece and notes it: the
    // rows it left were never written, so the picture is refused.
    if (std::string first; raw.isTooManyErrors(1, &first))
        refuse(path, ("the picture data is damaged (" + plainRawSpeedMessage(first) + ")").c_str());

    if (raw.getDataType() != rawspeed::RawImageType::UINT16 || raw.getCpp() != 1 || !raw.isCFA)
        refuse(path, "not a 16-bit single-plane mosaic (RawSpeed reads it, Halvex does not yet)");
    const rawspeed::iPoint2D cfaSize = raw.cfa.getSize();
    const bool bayer = cfaSize.x == 2 && cfaSize.y == 2;
    const bool xtrans = cfaSize.x == 6 && cfaSize.y == 6;
    if (!bayer && !xtrans)
        refuse(path, "neither a Bayer nor an X-Trans color filter pattern (not handled yet)");
    if (raw.metadata.fujiRotationPos != 0)
        refuse(path, "a rotated Fujifilm sensor (not handled yet)");

    RawMosaic m;
    m.decoder = "rawspeed";
    m.make = raw.metadata.canonical_make;
    m.model = raw.metadata.canonical_model;
    const rawspeed::iPoint2D full = raw.getUncroppedDim();
    const rawspeed::iPoint2D offset = raw.getCropOffset();
    m.width = full.x;
    m.height = full.y;
    m.crop[0] = offset.x;
    m.crop[1] = offset.y;
    m.crop[2] = raw.dim.x;
    m.crop[3] = raw.dim.y;

    const auto data = raw.getU16DataAsUncroppedArray2DRef();
    // Pages made ready and rows copied on the pool: on one thread, the copy
    // and the faults of its fresh pages held up the start of every open of
    // a large picture.
    m.samples = unset::largeVector<uint16_t>(size_t(m.width) * size_t(m.height));
    if (m.width > 0)
        workers::forRows(m.height, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                std::copy_n(&data(y, 0), m.width, m.samples.data() + size_t(y) * size_t(m.width));
        });

    const int n = bayer ? 2 : 6;
    m.patternSize = n;
    const int cx = bayer ? offset.x : 0;
    const int cy = bayer ? offset.y : 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int x = ((j - cx) % n + n) % n;
            const int y = ((i - cy) % n + n) % n;
            const auto colour = int(raw.cfa.getColorAt(x, y));
            if (colour > 2)
                refuse(path, "not an RGB color filter pattern");
            m.pattern[i][j] = colour;
        }

    const auto separateMissing = [&] {
        return std::all_of(raw.blackLevelSeparate.begin(), raw.blackLevelSeparate.end(),
                           [](int v) { return v < 0; });
    };
    if (separateMissing()) {
        if (raw.blackLevel < 0 && raw.blackAreas.empty()) {
            const auto darkest = std::min_element(m.samples.begin(), m.samples.end());
            raw.blackLevel = darkest == m.samples.end() ? 65535 : *darkest;
        }
        raw.calculateBlackAreas();
    }
    for (int i = 0; i < 4; ++i)
        m.black[i / 2][i % 2] = float(raw.blackLevelSeparate[size_t(i)]);

    // rawspeed leaves its white point at 65536 when the file sets none.
    if (raw.whitePoint > 0 && raw.whitePoint <= 65535) {
        m.white = float(raw.whitePoint);
    } else {
        const auto brightest = std::max_element(m.samples.begin(), m.samples.end());
        m.white = brightest == m.samples.end() ? 0.0f : float(*brightest);
    }

    // rawspeed takes a DNG's own matrix only when it is calibrated for D65, else
    // its camera list's: a DNG's matrices are read as the other road reads them.
    const auto &cm = raw.metadata.colorMatrix;
    Matrix3 matrix;
    const tiff::TiffFile tiff(file->begin(), file->getSize());
    // The orientation of a TIFF-based file, for those LibRaw's parser cannot
    // open (its shot data, read after, gives it for the others).
    if (tiff.valid() && !tiff.directories().empty())
        m.orientation = orientation::valid(int(std::min<uint64_t>(tiff.integer(tiff.directories()[0], 274, 1), 9)));
    if (tiff.valid() && dngColourMatrix(tiff, matrix)) {
        m.cameraMatrix = matrix;
        dngDualIlluminant(tiff, m.dualIlluminant);
    } else if (tiff.valid() && dngColourMatrixDamaged(tiff)) {
        // RawSpeed's own reading of such tags would hand on the damage.
        refuse(path, kDamagedColourMatrix);
    } else if (cm.size() >= 9) {
        MatrixRows<double> rows{};
        for (int i = 0; i < 9; ++i)
            rows[size_t(i)] = double(cm[size_t(i)].num) / double(cm[size_t(i)].den);
        m.cameraMatrix = matrixFromRows(rows);
    } else {
        refuse(path, "no color matrix for the camera");
    }

    const auto &wb = raw.metadata.wbCoeffs;
    if (std::isfinite(wb[0]) && std::isfinite(wb[1]) && std::isfinite(wb[2]) && wb[1] > 0.0f) {
        m.asShotNeutral[0] = wb[1] / std::max(wb[0], 0.000001f);
        m.asShotNeutral[1] = 1.0f;
        m.asShotNeutral[2] = wb[1] / std::max(wb[2], 0.000001f);
    }
    if (tiff.valid() && dngAsShotNeutralDamaged(tiff))
        std::fill(m.asShotNeutral, m.asShotNeutral + 3, 0.0f);
    return m;
}

} // namespace

std::string plainRawSpeedMessage(const std::string &message)
{
    std::string text = message;
    static const std::regex place(", line [0-9]+: ");
    std::smatch found;
    while (std::regex_search(text, found, place)) {
        const size_t end = size_t(found.position(0) + found.length(0));
        // The signature starts after the previous ": " (a message it is nested
        // in), or at the start; its own "::" has no blank after it.
        const size_t previous = text.rfind(": ", size_t(found.position(0)));
        const size_t start = previous == std::string::npos ? 0 : previous + 2;
        text.erase(start, end - start);
    }
    return text;
}

void loadRawSpeedCameras(const std::string &databasePath)
{
    try {
        (void)cameraDatabase(databasePath);
    } catch (...) {
        // The decode that needs it says what is wrong with it.
    }
}

RawMosaic readRawSpeedPixels(const std::string &path, const std::string &databasePath)
{
    try {
        return decode(path, databasePath);
    } catch (const rawspeed::RawspeedException &e) {
        throw std::runtime_error(path + ": RawSpeed: " + plainRawSpeedMessage(e.what()));
    }
}
