// The compute graph on its CPU executor: pooling by request position, runs
// from a step part-way, readback checks, kernels without a body or that
// throw, and pictures refused before they are allocated. The kernels are the
// test's own, registered under names no GLSL file has.
#include "platform/MemoryStatus.h"
#include "shaders/graph/BandPlan.h"
#include "shaders/graph/ComputeGraph.h"
#include "shaders/graph/CpuExecutor.h"
#include "shaders/graph/KernelReach.h"

#include <QFile>
#include <QFloat16>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

struct AddBlock {
    float amount[4];
};

// Adds the uniform's first value to every channel of the storage image at 0.
void testAdd(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    const compute::CpuImage &image = d.storageImage(0);
    const float amount = d.uniform<AddBlock>(1).amount[0];
    std::vector<float> row(std::size_t(image.width) * 4);
    for (int y = firstRow; y < lastRow && y < image.height; ++y) {
        image.loadRow(y, 0, image.width, row.data());
        for (float &v : row)
            v += amount;
        image.storeRow(y, 0, image.width, row.data());
    }
}

// Writes each pixel's row index into a float storage image (a body sees only its rows).
void testRows(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    const compute::CpuImage &image = d.storageImage(0);
    for (int y = firstRow; y < lastRow; ++y)
        for (int x = 0; x < d.size.width(); ++x)
            image.store(x, y, {float(y), float(x), 0, 1});
}

std::atomic<int> bandsSeen{0};

// Fails in the band that holds row 5, after the others may have run.
void testThrow(const compute::CpuDispatch &, int firstRow, int lastRow)
{
    ++bandsSeen;
    if (firstRow <= 5 && 5 < lastRow)
        throw std::runtime_error("row 5 cannot be computed");
}

// Copies the storage buffer at 1 into the buffer at 0, once for the whole dispatch.
void testSerialCopy(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    QVERIFY(firstRow == 0 && lastRow == d.size.height());
    const compute::CpuBuffer &out = d.storage(0);
    const compute::CpuBuffer &in = d.storage(1);
    std::memcpy(out.data, in.data, std::min(out.bytes, in.bytes));
}

// Writes the sampled image at 0 plus one into the storage image at 1.
void testCopyPlusOne(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    const compute::CpuImage &in = d.sampled(0);
    const compute::CpuImage &out = d.storageImage(1);
    std::vector<float> row(std::size_t(out.width) * 4);
    for (int y = firstRow; y < lastRow; ++y) {
        in.loadRow(y, 0, out.width, row.data());
        for (float &v : row)
            v += 1.0f;
        out.storeRow(y, 0, out.width, row.data());
    }
}

std::atomic<int> countedCopies{0};

// testCopyPlusOne, counting its calls.
void testCopyCounted(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    ++countedCopies;
    testCopyPlusOne(d, firstRow, lastRow);
}

// Writes x + 16 y into every pixel's channels of the storage image at 0.
void testGradient(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    const compute::CpuImage &image = d.storageImage(0);
    for (int y = firstRow; y < lastRow && y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const float v = float(x + 16 * y);
            image.store(x, y, {v, v, v, 1});
        }
}

// The order in which calls of test_add_noted ran: each call's amount and first
// row. The lock guards this list and the calls list further down.
std::mutex callsLock;
std::vector<std::pair<float, int>> addCalls;

// testAdd, noting its call.
void testAddNoted(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    {
        const std::lock_guard guard(callsLock);
        addCalls.emplace_back(d.uniform<AddBlock>(1).amount[0], firstRow);
    }
    testAdd(d, firstRow, lastRow);
}

std::mutex notedLock;
std::set<const std::byte *> notedBases;

// testGradient, noting where row 0 of its picture would lie for each call: one
// place for a whole picture, one per band for band blocks.
void testGradientNoted(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    {
        const std::lock_guard guard(notedLock);
        notedBases.insert(d.storageImage(0).data);
    }
    testGradient(d, firstRow, lastRow);
}

// The sum of the sampled image's rows y - r .. y + r (clamped to its edges)
// into the storage image at 1; r is the uniform's first value.
void testBoxDown(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    const compute::CpuImage &in = d.sampled(0);
    const compute::CpuImage &out = d.storageImage(1);
    const int r = int(d.uniform<AddBlock>(2).amount[0]);
    for (int y = firstRow; y < lastRow && y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            float sum = 0;
            for (int k = -r; k <= r; ++k)
                sum += in.fetch(x, std::clamp(y + k, 0, in.height - 1)).r;
            out.store(x, y, {sum, sum, sum, 1});
        }
}

int boxDownReach(const compute::CpuDispatch &d)
{
    return int(d.uniform<AddBlock>(2).amount[0]);
}

int noReach(const compute::CpuDispatch &)
{
    return 0;
}

std::atomic<int> widestCall{0};

// Adds one to a counter per row in the storage buffer at 0; serial, so it
// also notes the most rows it was given at once.
void testCountRows(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    auto *counts = d.storage(0).as<std::uint32_t>();
    for (int y = firstRow; y < lastRow; ++y)
        ++counts[y];
    widestCall = std::max(widestCall.load(), lastRow - firstRow);
}

std::atomic<double> residentAtStart{-1};

// Notes the share of the storage image at 0's pages already in memory when
// the step starts, then writes every row of it.
void testResidentShare(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    const compute::CpuImage &out = d.storageImage(0);
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(out.data) + page - 1) / page * page;
    const auto to =
        reinterpret_cast<std::uintptr_t>(out.data + out.rowBytes() * std::size_t(out.height)) / page * page;
    std::vector<unsigned char> in(std::size_t((to - from) / page));
    if (mincore(reinterpret_cast<void *>(from), to - from, in.data()) == 0)
        residentAtStart = double(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; })) /
                          double(in.size());
    for (int y = firstRow; y < lastRow; ++y)
        std::memset(out.row(y), 0x3f, out.rowBytes());
}

std::vector<std::pair<char, int>> calls; // (kernel, first row) in the order called

// testCopyPlusOne reading its own rows only, noting each call as 'c'.
void testCopyRows(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    {
        const std::lock_guard guard(callsLock);
        calls.emplace_back('c', firstRow);
    }
    testCopyPlusOne(d, firstRow, lastRow);
}

// testGradient, noting each call as 'g'.
void testGradientCalled(const compute::CpuDispatch &d, int firstRow, int lastRow)
{
    {
        const std::lock_guard guard(callsLock);
        calls.emplace_back('g', firstRow);
    }
    testGradient(d, firstRow, lastRow);
}

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::runtime_error &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Starts the process's peak memory again from what it holds now; false
// where the system cannot.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 &&
           memstatus::processMemory().peakResidentBytes > 0;
}

std::vector<float> filled(QSize size, float value)
{
    return std::vector<float>(std::size_t(size.width()) * std::size_t(size.height()) * 4, value);
}

} // namespace

class CpuGraphTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rerecordingReusesEveryObject();
    void runResumesFromAStep();
    void halfFloatImagesStayHalf();
    void bodiesSeeOnlyTheirRows_data();
    void bodiesSeeOnlyTheirRows();
    void serialBodiesGetAllRowsOnce();
    void readbackSizesAreChecked();
    void kernelWithoutBodyFailsTheRun();
    void throwingBodyFailsTheRun();
    void oversizeImagesAreRefusedBeforeAllocating();
    void uploadsAreCopies();
    void uploadsFromInsideALargerPicture();
    void sharedPicturesAreReadInPlaceAndNeverWritten();
    void sharedPicturesInsideALargerOneKeepTheirRows();
    void bandedRunsEqualWholeRuns_data();
    void bandedRunsEqualWholeRuns();
    void rowForRowStepsRunAsOnePass();
    void rowForRowStepsRunPieceByPiece();
    void bandedRunsHoldBandsNotPictures();
    void failedBandedRunsReportNothingDone();
    void chainsHoldOnlyTheImagesStillToBeRead();
    void resumePointsKeepWhatTheyRead();
    void runsTooLargeTogetherAreRefusedBeforeAllocating();
    void stepsWhoseResultsNothingReadsAreSkipped();
    void runsOnceKeepOnlyWhatTheyReadBack();
    void largeReadbacksKeepEveryValue();
    void rowsComeInBandsAsTheRunFinishesThem();
    void handedUploadsAreReadInPlace_data();
    void handedUploadsAreReadInPlace();
    void rowsHandedStayForLaterSteps();
    void exportRowsHandedHoldNoWholePicture();
    void exportRowsGoStraightFromTheBands();
    void rerunRowsGoStraightFromTheBands();
    void resumePicturesAreWrittenInPlace();
    void exportSizeBandsKeepTheirMemoryDown_data();
    void exportSizeBandsKeepTheirMemoryDown();
    void freshMemoryIsFaultedInBeforeTheStepsWhenAsked_data();
    void freshMemoryIsFaultedInBeforeTheStepsWhenAsked();
};

void CpuGraphTest::initTestCase()
{
    compute::registerCpuKernel({"test_add", &testAdd, false});
    compute::registerCpuKernel({"test_rows", &testRows, false});
    compute::registerCpuKernel({"test_throw", &testThrow, false});
    compute::registerCpuKernel({"test_serial_copy", &testSerialCopy, true});
    compute::registerCpuKernel({"test_copy_plus_one", &testCopyPlusOne, false});
    compute::registerCpuKernel({"test_gradient", &testGradient, false});
    compute::registerCpuKernel({"test_box_down", &testBoxDown, false});
    compute::registerCpuKernel({"test_count_rows", &testCountRows, true});
    compute::registerCpuKernel({"test_copy_counted", &testCopyCounted, false});
    compute::registerCpuKernel({"test_resident_share", &testResidentShare, true});
    compute::registerKernelReach("test_gradient", &noReach);
    compute::registerCpuKernel({"test_gradient_noted", &testGradientNoted, false});
    compute::registerKernelReach("test_gradient_noted", &noReach);
    compute::registerKernelReach("test_box_down", &boxDownReach);
    compute::registerKernelReach("test_add", &noReach);
    compute::registerKernelReach("test_count_rows", &noReach);
    compute::registerKernelReach("test_throw", &noReach);
    compute::registerCpuKernel({"test_copy_rows", &testCopyRows, false});
    compute::registerKernelReach("test_copy_rows", &noReach);
    compute::registerCpuKernel({"test_gradient_called", &testGradientCalled, false});
    compute::registerKernelReach("test_gradient_called", &noReach);
    compute::registerCpuKernel({"test_add_noted", &testAddNoted, false});
    compute::registerKernelReach("test_add_noted", &noReach);
    compute::registerCpuKernel({"test_copy_plus_one_rows", &testCopyPlusOne, false});
    compute::registerKernelReach("test_copy_plus_one_rows", &noReach);
}

void CpuGraphTest::rerecordingReusesEveryObject()
{
    compute::Graph graph(compute::makeCpuExecutor());
    QCOMPARE(QString::fromLatin1(graph.road()), QStringLiteral("cpu"));
    const AddBlock block{{1, 0, 0, 0}};
    auto record = [&](QSize second) {
        graph.size = QSize(8, 8);
        graph.reset();
        compute::Image *a = graph.image(compute::PixelFormat::RGBA32F, QSize(8, 8), true);
        compute::Image *b = graph.image(compute::PixelFormat::RGBA32F, second, true);
        compute::Buffer *table = graph.buffer(nullptr, 64);
        compute::Buffer *u = graph.uniformsOf(block);
        graph.dispatch("test_add", {compute::imageLoadStore(0, a), compute::uniformBuffer(1, u)});
        graph.dispatch("test_add", {compute::imageLoadStore(0, b), compute::uniformBuffer(1, u)});
        return std::vector<const void *>{a, b, table, u};
    };
    const std::vector<const void *> first = record(QSize(8, 8));
    graph.trim();
    graph.run();
    QVERIFY(record(QSize(8, 8)) == first);
    graph.trim();
    QCOMPARE(graph.pooledImages(), std::size_t(2));
    QCOMPARE(graph.pooledBuffers(), std::size_t(2));

    // A new size for the second image replaces it alone; the old one is kept
    // until trim, since an earlier step of the recording may still bind it.
    const std::vector<const void *> resized = record(QSize(8, 9));
    QCOMPARE(resized[0], first[0]);
    QVERIFY(resized[1] != first[1]);
    QCOMPARE(graph.retiredCount(), std::size_t(1));
    graph.trim();
    QCOMPARE(graph.retiredCount(), std::size_t(0));

    // A shorter recording frees the tail of the pools.
    graph.reset();
    graph.image(compute::PixelFormat::RGBA32F, QSize(8, 8), true);
    graph.trim();
    QCOMPARE(graph.pooledImages(), std::size_t(1));
    QCOMPARE(graph.pooledBuffers(), std::size_t(0));
}

void CpuGraphTest::runResumesFromAStep()
{
    compute::Graph graph(compute::makeCpuExecutor());
    const QSize s(5, 3);
    graph.size = s;
    graph.reset();
    compute::Image *picture = graph.image(compute::PixelFormat::RGBA32F, s, true);
    const std::vector<float> zeros = filled(s, 0.0f);
    graph.upload(picture, zeros.data(), zeros.size() * sizeof(float));
    const AddBlock one{{1, 0, 0, 0}}, two{{2, 0, 0, 0}};
    graph.dispatch("test_add",
                   {compute::imageLoadStore(0, picture), compute::uniformBuffer(1, graph.uniformsOf(one))});
    graph.dispatch("test_add",
                   {compute::imageLoadStore(0, picture), compute::uniformBuffer(1, graph.uniformsOf(two))});
    graph.trim();

    auto level = [&](std::size_t firstStep) {
        QByteArray readback;
        graph.run({{picture, &readback}}, firstStep);
        const std::vector<float> values = compute::Graph::readFloats(readback, picture);
        return values.back();
    };
    // 0 + 1 + 2; then from the second step on the picture the last run left;
    // then the whole recording again on top of that.
    QCOMPARE(level(0), 3.0f);
    QCOMPARE(level(1), 5.0f);
    QCOMPARE(level(0), 8.0f);
    QCOMPARE(level(2), 8.0f); // nothing left to run
}

void CpuGraphTest::halfFloatImagesStayHalf()
{
    compute::Graph graph(compute::makeCpuExecutor());
    const QSize s(3, 2);
    graph.size = s;
    graph.reset();
    compute::Image *half = graph.image(compute::PixelFormat::RGBA16F, s, true);
    std::vector<qfloat16> pixels(24, qfloat16(0.25f));
    graph.upload(half, pixels.data(), pixels.size() * sizeof(qfloat16));
    const AddBlock third{{1.0f / 3.0f, 0, 0, 0}};
    graph.dispatch("test_add_f16",
                   {compute::imageLoadStore(0, half), compute::uniformBuffer(1, graph.uniformsOf(third))});
    graph.trim();
    QByteArray readback;
    graph.run({{half, &readback}});
    QCOMPARE(readback.size(), qsizetype(48)); // 8 bytes a pixel
    const std::vector<float> values = compute::Graph::readFloats(readback, half);
    // 0.25 + 1/3 stored as a half float: the nearest half, not the float sum.
    QCOMPARE(values[0], float(qfloat16(0.25f + 1.0f / 3.0f)));
    QVERIFY(values[0] != 0.25f + 1.0f / 3.0f);
}

void CpuGraphTest::bodiesSeeOnlyTheirRows_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("one row") << QSize(7, 1);
    QTest::newRow("fewer rows than workers") << QSize(3, 5);
    QTest::newRow("many bands") << QSize(9, 301);
}

void CpuGraphTest::bodiesSeeOnlyTheirRows()
{
    QFETCH(QSize, size);
    for (int threads : {1, 8}) {
        compute::Graph graph(compute::makeCpuExecutor(threads));
        graph.size = size;
        graph.reset();
        compute::Image *out = graph.image(compute::PixelFormat::RGBA32F, size, true);
        graph.dispatch("test_rows", {compute::imageStore(0, out)});
        graph.trim();
        QByteArray readback;
        graph.run({{out, &readback}});
        const std::vector<float> values = compute::Graph::readFloats(readback, out);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const float *p = &values[(std::size_t(y) * size.width() + x) * 4];
                QCOMPARE(p[0], float(y));
                QCOMPARE(p[1], float(x));
            }
    }
}

void CpuGraphTest::serialBodiesGetAllRowsOnce()
{
    compute::Graph graph(compute::makeCpuExecutor(8));
    graph.size = QSize(4, 100);
    graph.reset();
    const char text[16] = "fifteen letters";
    compute::Buffer *in = graph.buffer(text, sizeof text);
    compute::Buffer *out = graph.buffer(nullptr, 16);
    graph.dispatch("test_serial_copy", {compute::bufferStore(0, out), compute::bufferLoad(1, in)});
    graph.trim();
    QByteArray readback;
    graph.run({}, 0, {{out, &readback}});
    QCOMPARE(compute::Graph::readBytes(readback, 16), QByteArray(text, 16));
}

void CpuGraphTest::readbackSizesAreChecked()
{
    const compute::Image half(compute::PixelFormat::RGBA16F, QSize(3, 2), false);
    const compute::Image full(compute::PixelFormat::RGBA32F, QSize(3, 2), false);
    std::vector<qfloat16> halves(24);
    for (int i = 0; i < 24; ++i)
        halves[std::size_t(i)] = qfloat16(float(i) * 0.5f);
    QByteArray readback(reinterpret_cast<const char *>(halves.data()), 48);
    QCOMPARE(compute::Graph::readFloats(readback, &half)[23], 11.5f);
    QCOMPARE(errorOf([&] { compute::Graph::readFloats(readback, &full); }),
             QStringLiteral("a float readback has 48 bytes, expected 96"));
    readback.chop(1);
    QCOMPARE(errorOf([&] { compute::Graph::readFloats(readback, &half); }),
             QStringLiteral("a float readback has 47 bytes, expected 48"));
    QCOMPARE(errorOf([&] { compute::Graph::readBytes(QByteArray(), 3072); }),
             QStringLiteral("a buffer readback has 0 bytes, expected 3072"));

    compute::Graph graph(compute::makeCpuExecutor());
    graph.reset();
    compute::Image *small = graph.image(compute::PixelFormat::RGBA32F, QSize(2, 2), false);
    const float few[3] = {};
    QCOMPARE(errorOf([&] { graph.upload(small, few, sizeof few); }),
             QStringLiteral("an upload has 12 bytes, expected 64"));
}

void CpuGraphTest::kernelWithoutBodyFailsTheRun()
{
    compute::Graph graph(compute::makeCpuExecutor());
    const QSize s(4, 4);
    graph.size = s;
    graph.reset();
    compute::Image *picture = graph.image(compute::PixelFormat::RGBA32F, s, true);
    const AddBlock one{{1, 0, 0, 0}};
    graph.dispatch("test_add",
                   {compute::imageLoadStore(0, picture), compute::uniformBuffer(1, graph.uniformsOf(one))});
    graph.dispatch("no_such_kernel", {compute::imageLoadStore(0, picture)});
    graph.trim();
    QByteArray readback;
    QCOMPARE(errorOf([&] {
                 graph.run({{picture, &readback}});
             }),
             QStringLiteral("kernel no_such_kernel has no CPU body"));
    QVERIFY(readback.isEmpty());
    // Nothing ran: the first step did not add to the picture either.
    graph.run({{picture, &readback}}, 2);
    QCOMPARE(compute::Graph::readFloats(readback, picture)[0], 0.0f);
}

void CpuGraphTest::throwingBodyFailsTheRun()
{
    compute::Graph graph(compute::makeCpuExecutor(4));
    graph.size = QSize(4, 64);
    graph.reset();
    compute::Image *picture = graph.image(compute::PixelFormat::RGBA32F, graph.size, true);
    graph.dispatch("test_throw", {compute::imageStore(0, picture)});
    graph.trim();
    bandsSeen = 0;
    QByteArray readback;
    QCOMPARE(errorOf([&] {
                 graph.run({{picture, &readback}});
             }),
             QStringLiteral("kernel test_throw failed: row 5 cannot be computed"));
    QVERIFY(bandsSeen > 1); // the other bands finished before the failure was passed on
    QVERIFY(readback.isEmpty());
}

void CpuGraphTest::oversizeImagesAreRefusedBeforeAllocating()
{
    compute::Graph graph(compute::makeCpuExecutor());
    graph.reset();
    // Beyond the road's largest side, refused by size alone.
    QCOMPARE(errorOf([&] { graph.image(compute::PixelFormat::RGBA32F, QSize(65537, 4), true); }),
             QStringLiteral("cannot make a texture"));
    QCOMPARE(errorOf([&] { graph.image(compute::PixelFormat::RGBA32F, QSize(0, 4), true); }),
             QStringLiteral("cannot make a texture"));
    // More than the memory available: refused before any allocation (an
    // allocation that size would succeed on Linux and fail later).
    const quint64 available = memstatus::systemMemory().availableBytes;
    if (available == 0 || available / 16 > 65536ull * 65536ull)
        QSKIP("the available memory is unknown, or more than the largest picture");
    const int side = int(std::min<double>(65536.0, std::ceil(std::sqrt(double(available) / 16.0)) + 16));
    const quint64 before = memstatus::processMemory().peakResidentBytes;
    QCOMPARE(errorOf([&] { graph.image(compute::PixelFormat::RGBA32F, QSize(side, side), true); }),
             QStringLiteral("not enough memory for the picture"));
    QCOMPARE(graph.pooledImage(2), nullptr);
    QVERIFY(memstatus::processMemory().peakResidentBytes < before + 64ull * 1024 * 1024);
    QCOMPARE(
        errorOf([&] { graph.ownedImage(compute::PixelFormat::RGBA32F, QSize(side, side), true, "big"); }),
        QStringLiteral("not enough memory for the picture"));
    // The graph still works after the refusals.
    graph.reset();
    QVERIFY(graph.image(compute::PixelFormat::RGBA32F, QSize(4, 4), true));
    graph.trim();
    graph.run();
}

void CpuGraphTest::uploadsAreCopies()
{
    compute::Graph graph(compute::makeCpuExecutor());
    const QSize s(2, 2);
    graph.size = s;
    graph.reset();
    compute::Image *picture = graph.image(compute::PixelFormat::RGBA32F, s, true);
    std::vector<float> pixels = filled(s, 1.0f);
    graph.upload(picture, pixels.data(), pixels.size() * sizeof(float));
    pixels.assign(pixels.size(), 7.0f); // the caller's buffer changes after the upload
    graph.trim();
    QByteArray readback;
    graph.run({{picture, &readback}});
    QCOMPARE(compute::Graph::readFloats(readback, picture)[0], 1.0f);
    readback[0] = 9; // the readback is the caller's copy
    QByteArray again;
    graph.run({{picture, &again}});
    QCOMPARE(compute::Graph::readFloats(again, picture)[0], 1.0f);
}

void CpuGraphTest::uploadsFromInsideALargerPicture()
{
    // A 5 x 3 window at (2, 1) of a 9-pixel-wide picture lands row for row;
    // rows shorter than the image's are refused.
    const QSize s(5, 3);
    const int wide = 9;
    std::vector<float> larger(std::size_t(wide) * 5 * 4);
    for (std::size_t i = 0; i < larger.size(); ++i)
        larger[i] = float(i);
    compute::Graph graph(compute::makeCpuExecutor());
    graph.size = s;
    graph.reset();
    compute::Image *picture = graph.image(compute::PixelFormat::RGBA32F, s, true);
    const std::size_t rowBytes = std::size_t(wide) * 16;
    graph.uploadNowRows(picture, larger.data() + (std::size_t(wide) + 2) * 4, rowBytes);
    graph.trim();
    QByteArray readback;
    graph.run({{picture, &readback}});
    const std::vector<float> values = compute::Graph::readFloats(readback, picture);
    QCOMPARE(values.size(), std::size_t(s.width()) * std::size_t(s.height()) * 4);
    std::size_t wrong = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width() * 4; ++x)
            wrong += values[std::size_t(y) * std::size_t(s.width()) * 4 + std::size_t(x)] !=
                     float((y + 1) * wide * 4 + 2 * 4 + x);
    QCOMPARE(wrong, std::size_t(0));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, graph.uploadNowRows(picture, larger.data(), 4 * 16));
}

void CpuGraphTest::sharedPicturesAreReadInPlaceAndNeverWritten()
{
    // A shared picture is read where it lies; a step that writes it, a later
    // upload and the graph's end all leave the caller's pixels as they were.
    const QSize s(3, 2);
    auto pixels = std::make_shared<std::vector<float>>(filled(s, 1.0f));
    const std::vector<float> original = *pixels;
    const std::size_t bytes = pixels->size() * sizeof(float);
    {
        compute::Graph graph(compute::makeCpuExecutor());
        graph.size = s;
        graph.reset();
        compute::Image *picture = graph.image(compute::PixelFormat::RGBA32F, s, true);
        graph.uploadNowShared(picture, pixels, pixels->data(), bytes);
        graph.trim();
        (*pixels)[0] = 5.0f; // read in place: the run sees it
        QByteArray readback;
        graph.run({{picture, &readback}});
        QCOMPARE(compute::Graph::readFloats(readback, picture).at(0), 5.0f);
        (*pixels)[0] = 1.0f;
        const std::vector<float> sevens = filled(s, 7.0f);
        graph.uploadNow(picture, sevens.data(), bytes);
        QCOMPARE(*pixels, original);
        graph.uploadNowShared(picture, pixels, pixels->data(), bytes);
        QVERIFY(pixels.use_count() > 1);
    }
    QCOMPARE(pixels.use_count(), 1L);
    {
        compute::Graph graph(compute::makeCpuExecutor());
        graph.size = s;
        graph.reset();
        compute::Image *picture = graph.image(compute::PixelFormat::RGBA32F, s, true);
        graph.uploadNowShared(picture, pixels, pixels->data(), bytes);
        const AddBlock one{{1, 1, 1, 0}};
        graph.dispatch("test_add", {compute::imageLoadStore(0, picture),
                                    compute::uniformBuffer(1, graph.uniformsOf(one))});
        graph.trim();
        QByteArray readback;
        graph.run({{picture, &readback}});
        QCOMPARE(compute::Graph::readFloats(readback, picture).at(0), 2.0f);
    }
    QCOMPARE(*pixels, original);
}

void CpuGraphTest::sharedPicturesInsideALargerOneKeepTheirRows()
{
    // A 5 x 3 window at (2, 1) of a 9-pixel-wide picture, read in place: a
    // step reading it, a readback of it and a step writing it all see the
    // window's own pixels, and the caller's picture is never written.
    const QSize s(5, 3);
    const int wide = 9;
    auto larger = std::make_shared<std::vector<float>>(std::size_t(wide) * 5 * 4);
    for (std::size_t i = 0; i < larger->size(); ++i)
        (*larger)[i] = float(i);
    const std::vector<float> original = *larger;
    const float *corner = larger->data() + (std::size_t(wide) + 2) * 4;
    const std::size_t rowBytes = std::size_t(wide) * 16;
    // The window's pixels plus `add`, rows packed, against what a readback gave.
    auto wrongIn = [&](const QByteArray &readback, const compute::Image *image, float add) {
        const std::vector<float> values = compute::Graph::readFloats(readback, image);
        std::size_t wrong = values.size() == std::size_t(s.width()) * std::size_t(s.height()) * 4 ? 0 : 1;
        for (int y = 0; wrong == 0 && y < s.height(); ++y)
            for (int x = 0; x < s.width() * 4; ++x)
                wrong += values[std::size_t(y) * std::size_t(s.width()) * 4 + std::size_t(x)] !=
                         original[std::size_t(y + 1) * std::size_t(wide) * 4 + 2 * 4 + std::size_t(x)] + add;
        return wrong;
    };
    {
        compute::Graph graph(compute::makeCpuExecutor());
        graph.size = s;
        graph.reset();
        compute::Image *picture = graph.image(compute::PixelFormat::RGBA32F, s, true);
        compute::Image *out = graph.image(compute::PixelFormat::RGBA32F, s, true);
        graph.uploadNowSharedRows(picture, larger, corner, rowBytes);
        graph.dispatch("test_copy_plus_one",
                       {compute::sampledImage(0, picture), compute::imageStore(1, out)});
        graph.trim();
        QByteArray copied, read;
        graph.run({{out, &copied}, {picture, &read}});
        QCOMPARE(wrongIn(copied, out, 1.0f), std::size_t(0));
        QCOMPARE(wrongIn(read, picture, 0.0f), std::size_t(0));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 graph.uploadNowSharedRows(picture, larger, larger->data(), 4 * 16));
    }
    {
        // Read in place: a change the caller makes before the run shows.
        compute::Graph graph(compute::makeCpuExecutor());
        graph.size = s;
        graph.reset();
        compute::Image *picture = graph.image(compute::PixelFormat::RGBA32F, s, true);
        compute::Image *out = graph.image(compute::PixelFormat::RGBA32F, s, true);
        graph.uploadNowSharedRows(picture, larger, corner, rowBytes);
        graph.dispatch("test_copy_plus_one",
                       {compute::sampledImage(0, picture), compute::imageStore(1, out)});
        graph.trim();
        (*larger)[std::size_t(wide + 2) * 4 + 4 * 4] = -1.0f; // the window's row 0, pixel 4
        QByteArray copied;
        graph.run({{out, &copied}});
        QCOMPARE(compute::Graph::readFloats(copied, out).at(4 * 4), 0.0f);
        *larger = original;
    }
    {
        compute::Graph graph(compute::makeCpuExecutor());
        graph.size = s;
        graph.reset();
        compute::Image *picture = graph.image(compute::PixelFormat::RGBA32F, s, true);
        graph.uploadNowSharedRows(picture, larger, corner, rowBytes);
        const AddBlock one{{1, 1, 1, 0}};
        graph.dispatch("test_add", {compute::imageLoadStore(0, picture),
                                    compute::uniformBuffer(1, graph.uniformsOf(one))});
        graph.trim();
        QByteArray readback;
        graph.run({{picture, &readback}});
        QCOMPARE(wrongIn(readback, picture, 1.0f), std::size_t(0));
    }
    QCOMPARE(*larger, original);
    QCOMPARE(larger.use_count(), 1L);
}

void CpuGraphTest::bandedRunsEqualWholeRuns_data()
{
    QTest::addColumn<int>("bandRows");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("once");
    QTest::newRow("never in bands") << -1 << 8 << false;
    QTest::newRow("bands of one row") << 1 << 8 << false;
    QTest::newRow("bands of three rows, one worker") << 3 << 1 << false;
    QTest::newRow("bands of three rows") << 3 << 8 << false;
    QTest::newRow("bands of eight rows") << 8 << 8 << false;
    QTest::newRow("one band short of the picture") << 36 << 8 << false;
    // A recording's last run takes steps that go row for row as one pass.
    QTest::newRow("last run, bands of one row") << 1 << 8 << true;
    QTest::newRow("last run, bands of three rows, one worker") << 3 << 1 << true;
    QTest::newRow("last run, bands of eight rows") << 8 << 8 << true;
}

void CpuGraphTest::bandedRunsEqualWholeRuns()
{
    // A chain of steps reading rows around their own (sums down of 2r + 1
    // rows), one changing an image in place, one without a declared reach in
    // the middle (the run goes on in new bands after it), one counting rows
    // into a buffer, and an image with two lives. Sums of whole numbers are
    // exact, so any band that computed too few rows or read a row it did not
    // hold shows.
    QFETCH(int, bandRows);
    QFETCH(int, threads);
    QFETCH(bool, once);
    const int w = 5, h = 37;
    compute::Graph graph(compute::makeCpuExecutor(threads, bandRows));
    graph.executor().setRunsOnce(once);
    graph.size = QSize(w, h);
    graph.reset();
    auto image = [&] { return graph.image(compute::PixelFormat::RGBA32F, graph.size, true); };
    compute::Image *a = image(), *b = image(), *c = image(), *d = image(), *e = image();
    compute::Buffer *counts = graph.buffer(nullptr, sizeof(std::uint32_t) * h);
    auto box = [&](compute::Image *from, compute::Image *to, int r) {
        const AddBlock reach{{float(r), 0, 0, 0}};
        graph.dispatch("test_box_down", {graph.sampled(0, from), compute::imageStore(1, to),
                                         compute::uniformBuffer(2, graph.uniformsOf(reach))});
    };
    const AddBlock one{{1, 0, 0, 0}};
    graph.dispatch("test_gradient", {compute::imageStore(0, a)});
    box(a, b, 2);
    graph.dispatch("test_add",
                   {compute::imageLoadStore(0, b), compute::uniformBuffer(1, graph.uniformsOf(one))});
    box(b, c, 3);
    graph.dispatch("test_copy_plus_one", {graph.sampled(0, c), compute::imageStore(1, d)});
    box(d, e, 1);
    graph.dispatch("test_count_rows", {compute::bufferLoadStore(0, counts)});
    box(e, a, 4);
    graph.trim();

    // The same sums worked out here, row by row.
    using Rows = std::vector<double>;
    auto sumDown = [&](const Rows &in, int r) {
        Rows out(static_cast<std::size_t>(h), 0.0);
        for (int y = 0; y < h; ++y)
            for (int k = -r; k <= r; ++k)
                out[std::size_t(y)] += in[std::size_t(std::clamp(y + k, 0, h - 1))];
        return out;
    };
    std::vector<Rows> expected(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        Rows rows(static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
            rows[std::size_t(y)] = x + 16.0 * y;
        rows = sumDown(rows, 2);
        for (double &v : rows)
            v += 1;
        rows = sumDown(rows, 3);
        for (double &v : rows)
            v += 1;
        expected[std::size_t(x)] = sumDown(sumDown(rows, 1), 4);
    }

    for (int run = 0; run < (once ? 1 : 2); ++run) {
        widestCall = 0;
        QByteArray pixels, rowCounts;
        graph.rewrite(counts, std::vector<std::uint32_t>(std::size_t(h), 0).data());
        graph.run({{a, &pixels}}, 0, {{counts, &rowCounts}});
        const std::vector<float> values = compute::Graph::readFloats(pixels, a);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                QCOMPARE(double(values[(std::size_t(y) * w + std::size_t(x)) * 4]),
                         expected[std::size_t(x)][std::size_t(y)]);
        const QByteArray bytes = compute::Graph::readBytes(rowCounts, sizeof(std::uint32_t) * h);
        const auto *counted = reinterpret_cast<const std::uint32_t *>(bytes.constData());
        QVERIFY(std::all_of(counted, counted + h, [](std::uint32_t n) { return n == 1; }));
        // The run did go in bands.
        if (bandRows > 0)
            QVERIFY(widestCall.load() <= bandRows);
        else
            QCOMPARE(widestCall.load(), h);
    }
}

void CpuGraphTest::rowForRowStepsRunAsOnePass()
{
    // Steps that read only their own rows go, in a recording's last run, as
    // one pass over each band: on one worker every piece of rows passes
    // through all of them before the next piece starts. Images a and src
    // each hold two lives inside the pass (src first as the uploaded
    // picture, whole, then written again in bands; a first in bands, then
    // kept for the readback), so each step must read the memory bound for it.
    const int w = 4, h = 70;
    for (const bool once : {false, true}) {
        compute::Graph graph(compute::makeCpuExecutor(1, 32));
        graph.executor().setRunsOnce(once);
        graph.size = QSize(w, h);
        graph.reset();
        auto image = [&] { return graph.image(compute::PixelFormat::RGBA32F, graph.size, true); };
        compute::Image *src = graph.image(compute::PixelFormat::RGBA32F, graph.size, false);
        const std::vector<float> hundreds = filled(graph.size, 100.0f);
        graph.upload(src, hundreds.data(), hundreds.size() * sizeof(float));
        compute::Image *a = image(), *b = image(), *c = image();
        auto copy = [&](compute::Image *from, compute::Image *to) {
            graph.dispatch("test_copy_rows", {graph.sampled(0, from), compute::imageStore(1, to)});
        };
        graph.dispatch("test_gradient_called", {compute::imageStore(0, a)});
        copy(a, b);   // gradient + 1
        copy(src, a); // 101
        copy(b, src); // gradient + 2
        copy(src, c); // gradient + 3
        graph.trim();
        calls.clear();
        QByteArray last, copied;
        graph.run({{c, &last}, {a, &copied}});
        const std::vector<float> values = compute::Graph::readFloats(last, c);
        const std::vector<float> hundredOnes = compute::Graph::readFloats(copied, a);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t at = (std::size_t(y) * w + std::size_t(x)) * 4;
                QCOMPARE(values[at], float(x + 16 * y) + 3);
                QCOMPARE(hundredOnes[at], 101.0f);
            }
        // The band's first piece of rows (16 of its 32) goes on to the copy
        // at once only when the steps run as one pass.
        QVERIFY(calls.size() > 2);
        QCOMPARE(calls[0].first, 'g');
        QCOMPARE(calls[1].first, once ? 'c' : 'g');
    }
}

void CpuGraphTest::rowForRowStepsRunPieceByPiece()
{
    // Three steps that each read only the rows they write, in bands of 40
    // rows on one worker, in an export's run: the second step works on a
    // band's first rows before the first step reaches its last. A step that
    // reads rows around its own keeps the steps apart, each over the whole
    // band in turn. Either way every value is what the steps one after
    // another make.
    const int w = 7, h = 100;
    for (const bool reachAround : {false, true}) {
        compute::Graph graph(compute::makeCpuExecutor(1, 40));
        graph.executor().setRunsOnce(true);
        graph.size = QSize(w, h);
        graph.reset();
        compute::Image *a = graph.image(compute::PixelFormat::RGBA32F, graph.size, true);
        compute::Image *b = graph.image(compute::PixelFormat::RGBA32F, graph.size, true);
        const AddBlock one{{1, 0, 0, 0}}, two{{2, 0, 0, 0}}, reach{{1, 0, 0, 0}};
        graph.dispatch("test_gradient", {compute::imageStore(0, a)});
        graph.dispatch("test_add_noted",
                       {compute::imageLoadStore(0, a), compute::uniformBuffer(1, graph.uniformsOf(one))});
        if (reachAround)
            graph.dispatch("test_box_down", {graph.sampled(0, a), compute::imageStore(1, b),
                                             compute::uniformBuffer(2, graph.uniformsOf(reach))});
        else
            graph.dispatch("test_copy_plus_one_rows", {graph.sampled(0, a), compute::imageStore(1, b)});
        graph.dispatch("test_add_noted",
                       {compute::imageLoadStore(0, b), compute::uniformBuffer(1, graph.uniformsOf(two))});
        graph.trim();
        addCalls.clear();
        QByteArray pixels;
        graph.run({{b, &pixels}});
        const std::vector<float> values = compute::Graph::readFloats(pixels, b);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto at = [&](int row) { return x + 16.0 * std::clamp(row, 0, h - 1) + 1; };
                const double expected = reachAround ? at(y - 1) + at(y) + at(y + 1) + 2 : at(y) + 3;
                QCOMPARE(double(values[(std::size_t(y) * w + std::size_t(x)) * 4]), expected);
            }
        // The first step's band comes in pieces; the second call is the
        // second step's only where the steps go piece by piece.
        QVERIFY(addCalls.size() > 2);
        QCOMPARE(addCalls[0].first, 1.0f);
        QCOMPARE(addCalls[1].first == 2.0f, !reachAround);
    }

    // A step failing part-way through a band so run fails the run with its
    // own name, as step by step.
    compute::Graph graph(compute::makeCpuExecutor(4, 40));
    graph.executor().setRunsOnce(true);
    graph.size = QSize(w, h);
    graph.reset();
    compute::Image *a = graph.image(compute::PixelFormat::RGBA32F, graph.size, true);
    compute::Image *b = graph.image(compute::PixelFormat::RGBA32F, graph.size, true);
    graph.dispatch("test_gradient", {compute::imageStore(0, a)});
    graph.dispatch("test_throw", {graph.sampled(0, a), compute::imageStore(1, b)});
    graph.trim();
    QByteArray pixels;
    QCOMPARE(errorOf([&] {
                 graph.run({{b, &pixels}});
             }),
             QStringLiteral("kernel test_throw failed: row 5 cannot be computed"));
    QVERIFY(pixels.isEmpty());
}

void CpuGraphTest::bandedRunsHoldBandsNotPictures()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer holds freed memory back, so the process's peak says nothing here");
#endif
    // Eight 36 MB pictures (above the C library's largest mmap threshold, so
    // each goes back to the system when freed) summed down from one another. Whole, a run holds
    // the picture it reads and the one it writes; in bands of 16 rows, a band
    // of each (the source, the picture read back and the readback are whole
    // either way).
    const QSize s(1536, 1536);
    const std::size_t bytes = std::size_t(s.width()) * s.height() * 16;
    const std::vector<float> ones = filled(s, 1.0f);
    auto growth = [&](int bandRows) -> qint64 {
        compute::Graph graph(compute::makeCpuExecutor(0, bandRows));
        graph.size = s;
        graph.reset();
        compute::Image *source = graph.image(compute::PixelFormat::RGBA32F, s, false);
        graph.upload(source, ones.data(), bytes);
        const AddBlock reach{{1, 0, 0, 0}};
        compute::Image *current = source;
        for (int i = 0; i < 8; ++i) {
            compute::Image *next = graph.image(compute::PixelFormat::RGBA32F, s, true);
            graph.dispatch("test_box_down", {graph.sampled(0, current), compute::imageStore(1, next),
                                             compute::uniformBuffer(2, graph.uniformsOf(reach))});
            current = next;
        }
        graph.trim();
        if (!resetPeakMemory())
            return -1;
        const quint64 before = memstatus::processMemory().residentBytes;
        QByteArray readback;
        graph.run({{current, &readback}});
        const quint64 peak = memstatus::processMemory().peakResidentBytes;
        // 3^8 everywhere: each step sums three rows of the one before.
        float corner = 0, middle = 0;
        std::memcpy(&corner, readback.constData(), sizeof corner);
        std::memcpy(&middle, readback.constData() + (std::size_t(700) * s.width() + 700) * 16, sizeof middle);
        if (corner != 6561.0f || middle != 6561.0f)
            return -2;
        return qint64(peak) - qint64(before);
    };
    const qint64 whole = growth(-1);
    const qint64 banded = growth(16);
    if (whole == -1 || banded == -1)
        QSKIP("the process's peak memory cannot be measured here");
    QVERIFY(whole != -2 && banded != -2);
    QVERIFY2(banded + qint64(bytes) / 2 < whole,
             qPrintable(QStringLiteral("%1 MB in bands, %2 MB whole").arg(banded >> 20).arg(whole >> 20)));
}

void CpuGraphTest::failedBandedRunsReportNothingDone()
{
    // A step failing in the band that holds row 5, after earlier bands wrote
    // the picture read back: the run reports the failure and no picture; the
    // uploaded source it read survives, so the next run is whole and right.
    compute::Graph graph(compute::makeCpuExecutor(8, 4));
    const QSize s(3, 16);
    graph.size = s;
    graph.reset();
    compute::Image *source = graph.image(compute::PixelFormat::RGBA32F, s, false);
    const std::vector<float> twos = filled(s, 2.0f);
    graph.upload(source, twos.data(), twos.size() * sizeof(float));
    compute::Image *summed = graph.image(compute::PixelFormat::RGBA32F, s, true);
    compute::Image *failing = graph.image(compute::PixelFormat::RGBA32F, s, true);
    const AddBlock reach{{1, 0, 0, 0}};
    auto record = [&](bool fail) {
        graph.reset();
        graph.image(compute::PixelFormat::RGBA32F, s, false);
        graph.image(compute::PixelFormat::RGBA32F, s, true);
        graph.image(compute::PixelFormat::RGBA32F, s, true);
        graph.dispatch("test_box_down", {graph.sampled(0, source), compute::imageStore(1, summed),
                                         compute::uniformBuffer(2, graph.uniformsOf(reach))});
        if (fail)
            graph.dispatch("test_throw", {graph.sampled(0, summed), compute::imageStore(1, failing)});
        graph.trim();
    };
    record(true);
    QByteArray readback, failed;
    // The failing step's picture is read back too: a step whose results
    // nothing reads is not run at all.
    QCOMPARE(errorOf([&] {
                 graph.run({{summed, &readback}, {failing, &failed}});
             }),
             QStringLiteral("kernel test_throw failed: row 5 cannot be computed"));
    QVERIFY(readback.isEmpty() && failed.isEmpty());
    record(false);
    graph.run({{summed, &readback}});
    const std::vector<float> values = compute::Graph::readFloats(readback, summed);
    QVERIFY(std::all_of(values.begin(), values.end(), [](float v) { return v == 6.0f || v == 1.0f; }));
    QCOMPARE(values[4 * 3 * 15], 6.0f);
}

void CpuGraphTest::chainsHoldOnlyTheImagesStillToBeRead()
{
    // Eight 32 MB pictures, each written whole from the one before: a run
    // holds the picture it reads and the one it writes, not all eight.
    compute::Graph graph(compute::makeCpuExecutor());
    const QSize s(1448, 1448);
    const std::size_t bytes = std::size_t(s.width()) * s.height() * 16;
    graph.size = s;
    graph.reset();
    compute::Image *source = graph.image(compute::PixelFormat::RGBA32F, s, false);
    const std::vector<float> ones = filled(s, 1.0f);
    graph.upload(source, ones.data(), bytes);
    compute::Image *current = source;
    for (int i = 0; i < 8; ++i) {
        compute::Image *next = graph.image(compute::PixelFormat::RGBA32F, s, true);
        graph.dispatch("test_copy_plus_one", {graph.sampled(0, current), compute::imageStore(1, next)});
        current = next;
    }
    graph.trim();
    resetPeakMemory(); // earlier tests' peaks say nothing of this one
    const quint64 before = memstatus::processMemory().residentBytes;
    QByteArray readback;
    for (int run = 0; run < 2; ++run) {
        graph.run({{current, &readback}});
        const std::vector<float> values = compute::Graph::readFloats(readback, current);
        QCOMPARE(values.front(), 9.0f);
        QCOMPARE(values.back(), 9.0f);
    }
    readback.clear();
    const quint64 peak = memstatus::processMemory().peakResidentBytes;
    if (before == 0 || peak == 0)
        QSKIP("the process's memory is unknown");
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer holds freed memory back, so the process's peak says nothing here");
#endif
    // Two pictures in flight, the one read back and its copy, and the
    // allocator's own keep: about five pictures, where eight would be 256 MB.
    // Huge pages round the allocator's blocks up, so one picture of room.
    QVERIFY2(peak < before + 6 * bytes, qPrintable(QString::number((peak - before) >> 20)));
}

void CpuGraphTest::resumePointsKeepWhatTheyRead()
{
    compute::Graph graph(compute::makeCpuExecutor());
    const QSize s(6, 5);
    graph.size = s;
    graph.reset();
    compute::Image *source = graph.image(compute::PixelFormat::RGBA32F, s, false);
    const std::vector<float> zeros = filled(s, 0.0f);
    graph.upload(source, zeros.data(), zeros.size() * sizeof(float));
    compute::Image *a = graph.image(compute::PixelFormat::RGBA32F, s, true);
    compute::Image *b = graph.image(compute::PixelFormat::RGBA32F, s, true);
    compute::Image *c = graph.image(compute::PixelFormat::RGBA32F, s, true);
    graph.dispatch("test_copy_plus_one", {graph.sampled(0, source), compute::imageStore(1, a)});
    graph.dispatch("test_copy_plus_one", {graph.sampled(0, a), compute::imageStore(1, b)});
    graph.markResumePoint();
    graph.dispatch("test_copy_plus_one", {graph.sampled(0, b), compute::imageStore(1, c)});
    graph.trim();
    auto level = [&](std::size_t firstStep) {
        QByteArray readback;
        graph.run({{c, &readback}}, firstStep);
        return compute::Graph::readFloats(readback, c).back();
    };
    QCOMPARE(level(0), 3.0f);
    // b, read first from the resume point on, outlived the run; a did not
    // need to, and a run from the resume point does not read it.
    QCOMPARE(level(2), 3.0f);
    QCOMPARE(level(0), 3.0f);
}

void CpuGraphTest::runsTooLargeTogetherAreRefusedBeforeAllocating()
{
    // Three pictures of 0.4 of the memory available each: every one alone
    // can be made, but one step reads two and writes the third.
    const quint64 available = memstatus::systemMemory().availableBytes;
    const double side = std::ceil(std::sqrt(double(available) * 0.4 / 16.0));
    if (available == 0 || side > 65536.0)
        QSKIP("the available memory is unknown, or more than the largest pictures");
    compute::Graph graph(compute::makeCpuExecutor());
    const QSize s{int(side), int(side)};
    graph.size = s;
    graph.reset();
    compute::Image *a = graph.image(compute::PixelFormat::RGBA32F, s, false);
    compute::Image *b = graph.image(compute::PixelFormat::RGBA32F, s, false);
    compute::Image *c = graph.image(compute::PixelFormat::RGBA32F, s, true);
    graph.dispatch("test_copy_plus_one",
                   {graph.sampled(0, a), compute::imageStore(1, c), graph.sampled(2, b)});
    graph.trim();
    const quint64 before = memstatus::processMemory().peakResidentBytes;
    QCOMPARE(errorOf([&] { graph.run(); }), QStringLiteral("not enough memory for the picture"));
    QVERIFY(memstatus::processMemory().peakResidentBytes < before + 64ull * 1024 * 1024);
}

void CpuGraphTest::stepsWhoseResultsNothingReadsAreSkipped()
{
    // source -> a (counted), source -> b, and a -> c when a is read on. Only
    // a run that is the recording's last skips a step nobody reads; an image
    // changed in place outlasts any other run for the next one.
    struct Case {
        const char *name;
        bool readA, readOn, readBackA;
        bool runs, runsOnce;
    };
    const Case cases[] = {
        {"a read by nothing", false, false, false, true, false},
        {"a read back", false, false, true, true, true},
        {"a read by a later step", false, true, false, true, true},
        {"a changed in place", true, false, false, true, false},
    };
    for (const Case &c : cases) {
        for (const bool once : {false, true}) {
            compute::Graph graph(compute::makeCpuExecutor());
            const QSize s(7, 5);
            graph.size = s;
            graph.reset();
            compute::Image *source = graph.image(compute::PixelFormat::RGBA32F, s, false);
            const std::vector<float> twos = filled(s, 2.0f);
            graph.upload(source, twos.data(), twos.size() * sizeof(float));
            compute::Image *a = graph.image(compute::PixelFormat::RGBA32F, s, true);
            compute::Image *b = graph.image(compute::PixelFormat::RGBA32F, s, true);
            compute::Image *cc = graph.image(compute::PixelFormat::RGBA32F, s, true);
            if (c.readA)
                graph.dispatch("test_copy_counted",
                               {graph.sampled(0, source), compute::imageLoadStore(1, a)});
            else
                graph.dispatch("test_copy_counted", {graph.sampled(0, source), compute::imageStore(1, a)});
            graph.dispatch("test_copy_plus_one", {graph.sampled(0, source), compute::imageStore(1, b)});
            if (c.readOn)
                graph.dispatch("test_copy_plus_one", {graph.sampled(0, a), compute::imageStore(1, cc)});
            graph.trim();
            graph.executor().setRunsOnce(once);
            countedCopies = 0;
            QByteArray readB, readA, readC;
            std::vector<compute::ImageReadback> readbacks{{b, &readB}};
            if (c.readBackA)
                readbacks.push_back({a, &readA});
            if (c.readOn)
                readbacks.push_back({cc, &readC});
            graph.run(readbacks);
            QVERIFY2((countedCopies.load() > 0) == (once ? c.runsOnce : c.runs), c.name);
            QCOMPARE(compute::Graph::readFloats(readB, b).back(), 3.0f);
            if (c.readBackA)
                QCOMPARE(compute::Graph::readFloats(readA, a).front(), 3.0f);
            if (c.readOn)
                QCOMPARE(compute::Graph::readFloats(readC, cc).back(), 4.0f);
        }
    }
}

void CpuGraphTest::runsOnceKeepOnlyWhatTheyReadBack()
{
    // A second run finds the uploaded picture as a later run would: kept for
    // it normally, given back after a run that was the recording's last.
    for (const bool once : {false, true}) {
        compute::Graph graph(compute::makeCpuExecutor());
        const QSize s(6, 4);
        graph.size = s;
        graph.reset();
        compute::Image *source = graph.image(compute::PixelFormat::RGBA32F, s, false);
        const std::vector<float> fives = filled(s, 5.0f);
        graph.upload(source, fives.data(), fives.size() * sizeof(float));
        compute::Image *a = graph.image(compute::PixelFormat::RGBA32F, s, true);
        compute::Image *b = graph.image(compute::PixelFormat::RGBA32F, s, true);
        graph.dispatch("test_copy_plus_one", {graph.sampled(0, source), compute::imageStore(1, a)});
        graph.dispatch("test_copy_plus_one", {graph.sampled(0, a), compute::imageStore(1, b)});
        graph.trim();
        graph.executor().setRunsOnce(once);
        QByteArray readback;
        graph.run({{b, &readback}});
        QCOMPARE(compute::Graph::readFloats(readback, b).back(), 7.0f);
        graph.run({{b, &readback}});
        QCOMPARE(compute::Graph::readFloats(readback, b).back(), once ? 2.0f : 7.0f);
    }
}

void CpuGraphTest::largeReadbacksKeepEveryValue()
{
    // Uploads, band write-backs and readbacks of several megabytes are copied
    // in chunks: every value lands in its place, the last partial chunk too,
    // for floats and half floats, on a run that gives its pages back as it
    // copies and on one that keeps them, into the readback's bytes or into
    // memory the caller places.
    const QSize s(1031, 1187); // 19.6 MB of floats: not a whole number of chunks
    std::vector<float> ramp(std::size_t(s.width()) * std::size_t(s.height()) * 4);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i % 2039); // exact in half floats plus one
    for (const auto format : {compute::PixelFormat::RGBA32F, compute::PixelFormat::RGBA16F})
        for (const bool once : {true, false})
            for (const bool placed : {false, true})
                for (const int bandRows : {0, 700}) { // 700 rows: 11.5 MB bands of floats
                    if (placed && format != compute::PixelFormat::RGBA32F)
                        continue;
                    compute::Graph graph(compute::makeCpuExecutor(0, bandRows));
                    graph.size = s;
                    graph.reset();
                    compute::Image *source = graph.image(compute::PixelFormat::RGBA32F, s, false);
                    graph.upload(source, ramp.data(), ramp.size() * sizeof(float));
                    compute::Image *out = graph.image(format, s, true);
                    graph.dispatch("test_copy_plus_one",
                                   {graph.sampled(0, source), compute::imageStore(1, out)});
                    graph.trim();
                    graph.executor().setRunsOnce(once);
                    QByteArray readback("stale");
                    compute::ImageReadback wanted{out, &readback};
                    std::vector<float> values;
                    std::size_t asked = 0;
                    if (placed)
                        wanted.place = [&](std::size_t bytes) -> void * {
                            asked = bytes;
                            values.resize(bytes / sizeof(float));
                            return values.data();
                        };
                    graph.run({wanted});
                    if (placed) {
                        QCOMPARE(asked, out->bytes());
                        QVERIFY(readback.isEmpty());
                    } else {
                        values = compute::Graph::readFloats(readback, out);
                    }
                    QCOMPARE(values.size(), ramp.size());
                    std::size_t wrong = 0;
                    for (std::size_t i = 0; i < ramp.size(); ++i)
                        wrong += values[i] != float(i % 2039) + 1.0f;
                    QCOMPARE(wrong, std::size_t(0));
                }
}

void CpuGraphTest::rowsComeInBandsAsTheRunFinishesThem()
{
    // A readback that takes rows gets every row once, in order: band by band
    // when the segment writing the image last is banded (here a gradient,
    // then one added in place), at the end when it runs over whole pictures;
    // the image is not copied back besides.
    const QSize s(53, 1187);
    struct Case {
        int bandRows;
        bool once;
        int pieces;
    };
    for (const Case c : {Case{-1, true, 1}, Case{300, true, 4}, Case{300, false, 4}}) {
        compute::Graph graph(compute::makeCpuExecutor(0, c.bandRows));
        graph.size = s;
        graph.reset();
        compute::Image *out = graph.image(compute::PixelFormat::RGBA32F, s, true);
        const AddBlock one{{1, 1, 1, 0}};
        graph.dispatch("test_gradient", {compute::imageStore(0, out)});
        graph.dispatch("test_add",
                       {compute::imageLoadStore(0, out), compute::uniformBuffer(1, graph.uniformsOf(one))});
        graph.trim();
        graph.executor().setRunsOnce(c.once);
        QByteArray readback;
        compute::ImageReadback wanted{out, &readback};
        std::vector<float> values;
        std::vector<std::pair<int, int>> pieces;
        wanted.rows = [&](const std::byte *bytes, int first, int end) {
            pieces.emplace_back(first, end);
            const float *rows = reinterpret_cast<const float *>(bytes);
            values.insert(values.end(), rows, rows + std::size_t(end - first) * std::size_t(s.width()) * 4);
        };
        graph.run({wanted});
        QVERIFY(readback.isEmpty());
        QCOMPARE(int(pieces.size()), c.pieces);
        QCOMPARE(pieces.front().first, 0);
        for (std::size_t i = 1; i < pieces.size(); ++i)
            QCOMPARE(pieces[i].first, pieces[i - 1].second);
        QCOMPARE(pieces.back().second, s.height());
        std::size_t wrong = 0;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                wrong += values[(std::size_t(y) * std::size_t(s.width()) + std::size_t(x)) * 4] !=
                         float(x + 16 * y) + 1.0f;
        QCOMPARE(wrong, std::size_t(0));
    }
}

void CpuGraphTest::handedUploadsAreReadInPlace_data()
{
    QTest::addColumn<bool>("once");
    QTest::newRow("kept between runs") << false;
    QTest::newRow("an export's one run") << true;
}

void CpuGraphTest::handedUploadsAreReadInPlace()
{
    // A picture handed over becomes the image's memory: the steps read the
    // caller's own bytes, which stay alive while the image needs them and
    // are let go with the road's memory.
    QFETCH(bool, once);
    const QSize s(1031, 1187);
    auto ramp = std::make_shared<std::vector<float>>(std::size_t(s.width()) * std::size_t(s.height()) * 4);
    for (std::size_t i = 0; i < ramp->size(); ++i)
        (*ramp)[i] = float(i % 2039) + 1.0f;
    float *const pixels = ramp->data();
    const std::weak_ptr<std::vector<float>> alive = ramp;
    {
        compute::Graph graph(compute::makeCpuExecutor(0, once ? 300 : 0));
        graph.size = s;
        graph.reset();
        compute::Image *source = graph.image(compute::PixelFormat::RGBA32F, s, false);
        graph.uploadNowHanded(source, std::move(ramp), pixels, s.width() * std::size_t(s.height()) * 16);
        // Written after the hand-over, seen by the step: no copy was made.
        pixels[0] = 100.0f;
        compute::Image *out = graph.image(compute::PixelFormat::RGBA32F, s, true);
        graph.dispatch("test_copy_plus_one", {graph.sampled(0, source), compute::imageStore(1, out)});
        graph.trim();
        graph.executor().setRunsOnce(once);
        QByteArray readback;
        graph.run({{out, &readback}});
        const std::vector<float> values = compute::Graph::readFloats(readback, out);
        std::size_t wrong = values[0] != 101.0f;
        for (std::size_t i = 1; i < values.size(); ++i)
            wrong += values[i] != float(i % 2039) + 2.0f;
        QCOMPARE(wrong, std::size_t(0));
        graph.executor().releaseMemory();
        if (once)
            QVERIFY(alive.expired()); // an export's run gives its pictures back as it ends
    }
    QVERIFY(alive.expired());
}

void CpuGraphTest::rowsHandedStayForLaterSteps()
{
    // A run that is the recording's last gives the pages of rows it handed
    // over back to the system, but not while a later step still reads them:
    // here a step past the banded segment copies the handed image.
    const QSize s(53, 1187);
    compute::Graph graph(compute::makeCpuExecutor(0, 300));
    graph.size = s;
    graph.reset();
    compute::Image *out = graph.image(compute::PixelFormat::RGBA32F, s, true);
    compute::Image *copy = graph.image(compute::PixelFormat::RGBA32F, s, true);
    const AddBlock one{{1, 1, 1, 0}};
    graph.dispatch("test_gradient", {compute::imageStore(0, out)});
    graph.dispatch("test_add",
                   {compute::imageLoadStore(0, out), compute::uniformBuffer(1, graph.uniformsOf(one))});
    graph.dispatch("test_copy_plus_one", {graph.sampled(0, out), compute::imageStore(1, copy)});
    graph.trim();
    graph.executor().setRunsOnce(true);
    QByteArray handed, copied;
    compute::ImageReadback rows{out, &handed};
    int given = 0;
    rows.rows = [&](const std::byte *, int, int end) { given = end; };
    graph.run({rows, {copy, &copied}});
    QCOMPARE(given, s.height());
    const std::vector<float> values = compute::Graph::readFloats(copied, copy);
    std::size_t wrong = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            wrong += values[(std::size_t(y) * std::size_t(s.width()) + std::size_t(x)) * 4] !=
                     float(x + 16 * y) + 2.0f;
    QCOMPARE(wrong, std::size_t(0));
}

namespace {

// A run that is the recording's last, of a 128 MB picture made in bands of
// 256 rows and handed over row by row. Returns how far the process's peak
// rose over it (none where the peak cannot be measured), with the rows handed
// and the last row's first value; `span` gets the bytes between the lowest
// and the highest row handed.
std::optional<quint64> peakOfHandedRun(int &given, float &last, std::size_t *span = nullptr)
{
    const QSize s(2048, 4096);
    compute::Graph graph(compute::makeCpuExecutor(0, 256));
    graph.size = s;
    graph.reset();
    compute::Image *out = graph.image(compute::PixelFormat::RGBA32F, s, true);
    const AddBlock one{{1, 1, 1, 0}};
    graph.dispatch("test_gradient", {compute::imageStore(0, out)});
    graph.dispatch("test_add",
                   {compute::imageLoadStore(0, out), compute::uniformBuffer(1, graph.uniformsOf(one))});
    graph.trim();
    graph.executor().setRunsOnce(true);
    const bool measured = resetPeakMemory();
    const quint64 before = memstatus::processMemory().residentBytes;
    QByteArray unused;
    compute::ImageReadback rows{out, &unused};
    const std::byte *lowest = nullptr, *highest = nullptr;
    rows.rows = [&](const std::byte *data, int first, int end) {
        const std::byte *lastRow = data + std::size_t(end - first - 1) * std::size_t(s.width()) * 16;
        std::memcpy(&last, lastRow, sizeof last);
        lowest = lowest ? std::min(lowest, data) : data;
        highest = std::max(highest, lastRow);
        given = end;
    };
    graph.run({rows});
    if (span)
        *span = std::size_t(highest - lowest);
    if (!measured)
        return std::nullopt;
    return memstatus::processMemory().peakResidentBytes - before;
}

} // namespace

void CpuGraphTest::exportRowsHandedHoldNoWholePicture()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer holds freed memory back, so the process's peak says nothing here");
#endif
    // Its whole block fills as the bands reach it and empties as the rows are
    // handed, so the run never holds it all.
    const QSize s(2048, 4096);
    const std::size_t bytes = std::size_t(s.width()) * std::size_t(s.height()) * 16;
    int given = 0;
    float last = 0;
    const std::optional<quint64> peak = peakOfHandedRun(given, last);
    if (!peak)
        QSKIP("the process's peak memory cannot be measured here");
    QCOMPARE(given, s.height());
    QCOMPARE(last, float(16 * (s.height() - 1)) + 1.0f);
    QVERIFY2(*peak < bytes / 2, qPrintable(QStringLiteral("%1 MB").arg(*peak >> 20)));
}

void CpuGraphTest::exportRowsGoStraightFromTheBands()
{
    // The rows are handed from the band's own block as each band is done,
    // not copied into the whole picture's block first: every row handed lies
    // within one band block, 16 of which make the picture.
    const std::size_t bytes = std::size_t(2048) * 4096 * 16;
    int given = 0;
    float last = 0;
    std::size_t span = 0;
    peakOfHandedRun(given, last, &span);
    QCOMPARE(given, 4096);
    QCOMPARE(last, float(16 * 4095) + 1.0f);
    QVERIFY2(span < bytes / 8, qPrintable(QStringLiteral("rows handed over %1 MB").arg(span >> 20)));
}

// A recording as a zoomed view's renderer makes it: a gradient, then a box
// down its columns one row either side, with a resume point between them, on
// an executor of 64-row bands.
struct ResumableBox {
    compute::Graph graph{compute::makeCpuExecutor(0, 64)};
    compute::Image *out = nullptr;
    ResumableBox(const char *gradient, QSize s)
    {
        graph.size = s;
        graph.reset();
        compute::Image *mid = graph.image(compute::PixelFormat::RGBA32F, s, true);
        out = graph.image(compute::PixelFormat::RGBA32F, s, true);
        const AddBlock reach{{1, 0, 0, 0}};
        graph.dispatch(gradient, {compute::imageStore(0, mid)});
        graph.markResumePoint();
        graph.dispatch("test_box_down", {graph.sampled(0, mid), compute::imageStore(1, out),
                                         compute::uniformBuffer(2, graph.uniformsOf(reach))});
        graph.trim();
    }
};

void CpuGraphTest::rerunRowsGoStraightFromTheBands()
{
    // A recording run again (a zoomed view's renderer) that resumes past its
    // first step: the picture handed over by rows is written whole by every
    // run and read by no step, so its rows come from the band blocks, none of
    // them copied into a whole picture first; the picture the resume reads
    // stays whole between runs.
    const QSize s(256, 512);
    ResumableBox box("test_gradient", s);
    compute::Graph &graph = box.graph;
    compute::Image *out = box.out;
    const std::size_t row = std::size_t(s.width()) * 16;
    for (const std::size_t firstStep : {std::size_t(0), std::size_t(1), std::size_t(0)}) {
        QByteArray unused;
        compute::ImageReadback rows{out, &unused};
        int given = 0;
        bool right = true;
        const std::byte *lowest = nullptr, *highest = nullptr;
        rows.rows = [&](const std::byte *data, int first, int end) {
            right = right && first == given;
            for (int y = first; y < end; ++y) {
                // Rows y - 1 .. y + 1 of the gradient at x = 5, clamped.
                float expected = 0, got = 0;
                for (int k = -1; k <= 1; ++k)
                    expected += float(5 + 16 * std::clamp(y + k, 0, s.height() - 1));
                std::memcpy(&got, data + std::size_t(y - first) * row + 5 * 16, sizeof got);
                right = right && got == expected;
            }
            lowest = lowest ? std::min(lowest, data) : data;
            highest = std::max(highest, data + std::size_t(end - first) * row);
            given = end;
        };
        graph.run({rows}, firstStep);
        QVERIFY2(right, qPrintable(QStringLiteral("from step %1").arg(firstStep)));
        QCOMPARE(given, s.height());
        // Bands of 64 rows and their margins: a whole picture is 512 rows.
        QVERIFY2(std::size_t(highest - lowest) < row * 128,
                 qPrintable(QStringLiteral("rows handed over %1 rows' bytes").arg((highest - lowest) / row)));
    }
}

void CpuGraphTest::resumePicturesAreWrittenInPlace()
{
    // The picture a resume reads is kept whole between runs: a banded run
    // writes its rows straight into it, with no band blocks copied in, and a
    // run resumed from it still reads what the last full run left.
    const QSize s(256, 512);
    ResumableBox box("test_gradient_noted", s);
    compute::Graph &graph = box.graph;
    compute::Image *out = box.out;
    const AddBlock reach{{1, 0, 0, 0}};
    for (const std::size_t firstStep : {std::size_t(0), std::size_t(1)}) {
        notedBases.clear();
        QByteArray pixels;
        graph.run({{out, &pixels}}, firstStep);
        const std::vector<float> values = compute::Graph::readFloats(pixels, out);
        for (const int y : {0, 63, 64, 200, 511}) {
            float expected = 0;
            for (int k = -1; k <= 1; ++k)
                expected += float(7 + 16 * std::clamp(y + k, 0, s.height() - 1));
            QCOMPARE(values[(std::size_t(y) * std::size_t(s.width()) + 7) * 4], expected);
        }
        // Eight bands, all written at one place.
        if (firstStep == 0)
            QCOMPARE(notedBases.size(), std::size_t(1));
    }

    // One changed in place by a second step keeps its band blocks: its
    // writer's wider margin would otherwise overwrite rows the second step
    // already changed. Banded and whole runs agree, resumed from it too.
    auto changedInPlace = [&](int bandRows) {
        compute::Graph chain(compute::makeCpuExecutor(0, bandRows));
        chain.size = s;
        chain.reset();
        compute::Image *picture = chain.image(compute::PixelFormat::RGBA32F, s, true);
        compute::Image *wide = chain.image(compute::PixelFormat::RGBA32F, s, true);
        compute::Image *last = chain.image(compute::PixelFormat::RGBA32F, s, true);
        const AddBlock two{{2, 0, 0, 0}}, one{{1, 1, 1, 0}};
        chain.dispatch("test_gradient", {compute::imageStore(0, picture)});
        chain.dispatch("test_box_down", {chain.sampled(0, picture), compute::imageStore(1, wide),
                                         compute::uniformBuffer(2, chain.uniformsOf(two))});
        chain.dispatch("test_add", {compute::imageLoadStore(0, picture),
                                    compute::uniformBuffer(1, chain.uniformsOf(one))});
        chain.markResumePoint();
        chain.dispatch("test_box_down", {chain.sampled(0, picture), compute::imageStore(1, last),
                                         compute::uniformBuffer(2, chain.uniformsOf(reach))});
        chain.trim();
        QByteArray a, b, resumed;
        chain.run({{wide, &a}, {last, &b}}, 0);
        chain.run({{last, &resumed}}, 3);
        return compute::Graph::readFloats(resumed, last);
    };
    QCOMPARE(changedInPlace(64), changedInPlace(-1));
}

void CpuGraphTest::exportSizeBandsKeepTheirMemoryDown_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("leastRows");
    QTest::addColumn<int>("mostRows");
    // 24 MP in half floats: two steps keep the tall bands; nine (the film
    // road's) would hold 290 MB in them and go in bands holding at most
    // 160 MiB together; a picture so wide that this allows few rows keeps
    // about the fewest (split evenly over the picture).
    QTest::newRow("two steps") << 6000 << 2 << 600 << 700;
    QTest::newRow("nine steps") << 6000 << 9 << 300 << 370;
    QTest::newRow("very wide") << 40000 << 9 << 240 << 256;
}

void CpuGraphTest::exportSizeBandsKeepTheirMemoryDown()
{
    QFETCH(int, width);
    QFETCH(int, steps);
    QFETCH(int, leastRows);
    QFETCH(int, mostRows);
    // A chain of steps, each reading the picture before it and writing the next whole.
    const QSize size(width, 4000);
    std::vector<std::unique_ptr<compute::Image>> images;
    for (int i = 0; i <= steps; ++i)
        images.push_back(std::make_unique<compute::Image>(compute::PixelFormat::RGBA16F, size, true));
    std::vector<compute::Step> chain;
    for (int i = 0; i < steps; ++i) {
        compute::Binding in, out;
        in.point = 0;
        in.kind = compute::Binding::Kind::Sampled;
        in.image = images[std::size_t(i)].get();
        out.point = 1;
        out.kind = compute::Binding::Kind::ImageStore;
        out.image = images[std::size_t(i) + 1].get();
        chain.push_back({"test_copy_plus_one", {in, out}, size});
    }
    const std::vector<compute::ImageLife> lives =
        compute::imageLives(chain, 0, {}, {images.back().get()}, false);
    const compute::BandPlan plan = compute::planBands(
        chain, 0, lives, std::vector<std::optional<int>>(chain.size(), 0), 0, std::size_t(128) << 20);
    QCOMPARE(plan.segments.size(), std::size_t(1));
    const int rows = plan.segments.front().bandRows;
    QVERIFY2(rows >= leastRows && rows <= mostRows, qPrintable(QStringLiteral("bands of %1 rows").arg(rows)));
}

void CpuGraphTest::freshMemoryIsFaultedInBeforeTheStepsWhenAsked_data()
{
    QTest::addColumn<bool>("ahead");
    QTest::newRow("as the steps write it") << false;
    QTest::newRow("ahead of the steps") << true;
}

void CpuGraphTest::freshMemoryIsFaultedInBeforeTheStepsWhenAsked()
{
#if !defined(MADV_POPULATE_WRITE)
    QSKIP("this system cannot fault memory in ahead");
#else
    QFETCH(bool, ahead);
    // A picture larger than the allocator ever takes from its own heap: its
    // memory comes fresh from the system. The upload's picture too.
    const QSize size(2048, 2048);
    compute::Graph graph(compute::makeCpuExecutor(8));
    graph.executor().setFaultAhead(ahead);
    graph.size = size;
    graph.reset();
    compute::Image *in = graph.image(compute::PixelFormat::RGBA32F, size, true);
    compute::Image *out = graph.image(compute::PixelFormat::RGBA32F, size, true);
    const std::vector<float> picture = filled(size, 0.25f);
    graph.executor().uploadNow(*in, picture.data());
    graph.dispatch("test_resident_share", {compute::imageStore(0, out)});
    graph.dispatch("test_copy_plus_one", {graph.sampled(0, in), compute::imageStore(1, out)});
    graph.trim();
    residentAtStart = -1;
    QByteArray pixels;
    graph.run({{out, &pixels}}, 0, {});
    const double share = residentAtStart.load();
    QVERIFY2(ahead ? share > 0.9 : share >= 0 && share < 0.1, qPrintable(QString::number(share)));
    // Faulted in or not, the run's result is the same.
    const std::vector<float> values = compute::Graph::readFloats(pixels, out);
    QVERIFY(std::all_of(values.begin(), values.end(), [](float v) { return v == 1.25f; }));
#endif
}

QTEST_MAIN(CpuGraphTest)
#include "tst_cpugraph.moc"
