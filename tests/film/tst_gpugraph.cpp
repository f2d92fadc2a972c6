// The compute graph: pooling by request position, binding sets and
// pipelines made once, dependent dispatches, readback checks and failures.
#include "FilmTestData.h"
#include "GraphHarness.h"
#include "film/FilmSetup.h"
#include "platform/ComputeDevice.h"
#include "shaders/blocks/FinishBlocks.h"
#include "shaders/graph/ImageStats.h"
#include "shaders/graph/QRhiExecutor.h"

#include <QFile>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

// The film setup's record of apply_basic's block.
using BasicBlock = Basic;

// Lifting black is a change that adds up: a second pass raises 0.012 to about 0.0239.
// laterDispatchesSeeEarlierResults() uses this to count how often the step ran.
BasicBlock blacksLift()
{
    BasicBlock block;
    block.b = {0, 0.5f, 1, 0.5f}; // blacks +100, reach 1: 0 becomes 0.012
    return block;
}

// Four floats per pixel, with alpha set to the same value as the colours.
std::vector<float> filled(QSize size, float value)
{
    return std::vector<float>(std::size_t(size.width() * size.height() * 4), value);
}

} // namespace

// The tests share one device, but each test that records makes its own GraphHarness, so pools and
// counters start empty. A recording goes in a fixed order: reset, request textures and buffers,
// dispatch, trim, and run if results are needed. Requests are matched to pooled resources by their
// position after reset, so their order is part of what is tested.
class GpuGraphTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // The graphs are locals of the tests and are gone by now, so the device is released after
    // everything made from it.
    void cleanupTestCase() { rhi.reset(); }
    // QtTest calls init before each test and each data row, so the warnings are armed anew every
    // time.
    void init() { failOnHazardWarnings(); }
    void deviceWithoutComputeIsRefused();
    void rerecordingReusesEveryResource();
    void identicalDispatchesKeepTwoBindingSets();
    void uniformSlotsMatchBySize();
    void storageBuffersArePaddedWithZeros();
    void dispatchCoversTheWholeSize_data();
    void dispatchCoversTheWholeSize();
    void laterDispatchesSeeEarlierResults();
    void failuresCarryTheirTexts();
    void readbackSizesAreChecked();
    void uniformBlocksMatchTheKernels_data();
    void uniformBlocksMatchTheKernels();
    void largeTexturesAreReported_data();
    void largeTexturesAreReported();

private:
    compute::RhiPtr rhi;
};

void GpuGraphTest::initTestCase()
{
    compute::prepare();
    rhi = compute::requireComputeRhi();
}

void GpuGraphTest::deviceWithoutComputeIsRefused()
{
    // The constructor itself throws, so no graph without a usable device can come into being.
    QCOMPARE(filmtest::errorOf([] { GraphHarness graph(static_cast<QRhi *>(nullptr)); }),
             QStringLiteral("this GPU backend has no compute shaders"));
    // The null back end answers every call and computes nothing.
    const compute::RhiPtr null = compute::createNullRhi();
    QVERIFY(null);
    QCOMPARE(filmtest::errorOf([&] { GraphHarness graph(null.get()); }),
             QStringLiteral("this GPU backend has no compute shaders"));
}

void GpuGraphTest::rerecordingReusesEveryResource()
{
    GraphHarness graph(rhi.get());
    const compute::Executor &device = graph.executor();
    const BasicBlock block;
    // Makes the same requests in the same order each time and returns the addresses, so two
    // recordings can be compared object by object. The second texture's size is the one thing that
    // can change.
    auto record = [&](QSize second) {
        graph.size = QSize(8, 8);
        graph.reset();
        compute::Image *a = graph.texture(compute::PixelFormat::RGBA32F, QSize(8, 8), true);
        compute::Image *b = graph.texture(compute::PixelFormat::RGBA32F, second, true);
        compute::Buffer *bins = graph.buffer(nullptr, 3072);
        compute::Buffer *u = graph.uniformsOf(block);
        graph.dispatch("apply_basic", {graph.image(0, a), graph.ubuf(1, u)});
        // The dispatch size is state of the graph and has to be set before the dispatch that needs
        // it.
        graph.size = second;
        graph.dispatch("apply_basic", {graph.image(0, b), graph.ubuf(1, u)});
        graph.dispatch("histogram_rgb",
                       {graph.sampled(0, a), compute::bufferLoadStore(1, bins), graph.ubuf(2, u)});
        return std::vector<const void *>{a, b, bins, u};
    };

    const std::vector<const void *> first = record(QSize(8, 8));
    graph.trim();
    graph.run();
    // Three dispatches use two kernels: apply_basic runs twice on one pipeline, and the two
    // textures still need a binding set each. With the histogram's that makes three sets.
    QCOMPARE(device.pipelineCount(), 2);
    QCOMPARE(device.bindingSetCount(), 3);
    QCOMPARE(device.bindingSetsMade(), 3);

    QVERIFY(record(QSize(8, 8)) == first);
    // Checked before trim, because trim empties the retired list and would hide a replacement.
    QCOMPARE(graph.retiredCount(), std::size_t(0));
    graph.trim();
    QCOMPARE(device.bindingSetCount(), 3);
    // bindingSetsMade counts sets over the graph's life. Staying at 3 shows that the sets were
    // found again, where bindingSetCount alone would also pass if they had been dropped and
    // rebuilt.
    QCOMPARE(device.bindingSetsMade(), 3);
    QCOMPARE(device.pipelineCount(), 2);

    // A new size for the second texture replaces it alone; the old one lives
    // until trim, since an earlier step of the recording may still bind it.
    const std::vector<const void *> resized = record(QSize(8, 9));
    QCOMPARE(resized[0], first[0]);
    QVERIFY(resized[1] != first[1]);
    QCOMPARE(graph.retiredCount(), std::size_t(1));
    graph.trim();
    QCOMPARE(graph.retiredCount(), std::size_t(0));
    QCOMPARE(device.bindingSetCount(), 3); // the set of the old texture went with it
    graph.run();
    // Pipelines depend on the kernel and not on a texture's size, so the new texture adds none.
    QCOMPARE(device.pipelineCount(), 2);
}

void GpuGraphTest::identicalDispatchesKeepTwoBindingSets()
{
    GraphHarness graph(rhi.get());
    const compute::Executor &device = graph.executor();
    const BasicBlock block;
    // The second round must end with the same counts as the first; a cache that gave both
    // dispatches one shared entry, or made new sets per recording, would fail one of the two
    // checks.
    for (int round = 0; round < 2; ++round) {
        graph.size = QSize(4, 4);
        graph.reset();
        compute::Image *t = graph.texture(compute::PixelFormat::RGBA32F, QSize(4, 4), true);
        compute::Buffer *u = graph.uniformsOf(block);
        graph.dispatch("apply_basic", {graph.image(0, t), graph.ubuf(1, u)});
        graph.dispatch("apply_basic", {graph.image(0, t), graph.ubuf(1, u)});
        graph.trim();
        // Two identical dispatches of one recording get a set each; the
        // next recording finds both again.
        QCOMPARE(device.bindingSetCount(), 2);
        QCOMPARE(device.bindingSetsMade(), 2);
    }
    // Dropping the bindings forgets every set but keeps pools and pipelines.
    graph.dropBindings();
    QCOMPARE(device.bindingSetCount(), 0);
    // The recorded steps go together with the sets they bind, so a new recording is needed before
    // the next dispatch can run.
    QVERIFY((graph.stepCount() == 0));
    QCOMPARE(graph.pooledImages(), std::size_t(1));
    QCOMPARE(device.pipelineCount(), 1);
}

void GpuGraphTest::uniformSlotsMatchBySize()
{
    GraphHarness graph(rhi.get());
    // Twelve floats are 48 bytes, enough for the larger of the two uniform sizes.
    const float record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    graph.reset();
    compute::Buffer *small = graph.uniforms16(record);
    QCOMPARE(small->bytes(), std::size_t(16));
    graph.trim();

    graph.reset();
    compute::Buffer *large = graph.uniforms48(record);
    // The request has the same position as the one before but another size, so the 16-byte buffer
    // cannot be reused. It is retired first and freed by trim, which leaves one buffer in the
    // pool.
    QVERIFY(large != small);
    QCOMPARE(large->bytes(), std::size_t(48));
    QCOMPARE(graph.retiredCount(), std::size_t(1));
    graph.trim();
    QCOMPARE(graph.pooledBuffers(), std::size_t(1));
}

void GpuGraphTest::storageBuffersArePaddedWithZeros()
{
    GraphHarness graph(rhi.get());
    graph.reset();
    const quint8 four[4] = {1, 2, 3, 4};
    // The size is rounded up to 16 bytes and the 12 extra ones are zero. 3072 is already a
    // multiple of 16 and stays; with no data given, the whole buffer starts as zeros.
    compute::Buffer *tiny = graph.buffer(four, 4);
    compute::Buffer *zeros = graph.buffer(nullptr, 3072);
    QCOMPARE(tiny->bytes(), std::size_t(16));
    QCOMPARE(zeros->bytes(), std::size_t(3072));
    graph.trim();

    // No steps: the run still uploads and reads back.
    QByteArray tinyBack, zerosBack;
    // The arguments are the image readbacks, the first step to run and the buffer readbacks.
    // Starting at stepCount() leaves nothing to dispatch.
    graph.run({}, graph.stepCount(), {{tiny, &tinyBack}, {zeros, &zerosBack}});
    const QByteArray tinyBytes = compute::Graph::readBytes(tinyBack, 16);
    // The length is given for both parts because a byte array built from a plain C string would
    // end at the first zero.
    QCOMPARE(tinyBytes, QByteArray("\x01\x02\x03\x04", 4) + QByteArray(12, '\0'));
    QCOMPARE(compute::Graph::readBytes(zerosBack, 3072), QByteArray(3072, '\0'));
}

void GpuGraphTest::dispatchCoversTheWholeSize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("dispatched");
    QTest::addColumn<bool>("touched");
    // The kernels work in groups of 16 x 16, so the group count has to be rounded up: 17 pixels
    // need 2 groups and 33 need 3. Rounding down would leave the last columns at -1.
    QTest::newRow("17 x 16 needs two groups across") << QSize(17, 16) << QSize(17, 16) << true;
    QTest::newRow("ragged 33 x 5") << QSize(33, 5) << QSize(33, 5) << true;
    QTest::newRow("one pixel") << QSize(1, 1) << QSize(1, 1) << true;
    // An empty size must give zero groups, not one, so the picture keeps its -1.
    QTest::newRow("0 x 0 dispatches nothing") << QSize(4, 4) << QSize(0, 0) << false;
}

void GpuGraphTest::dispatchCoversTheWholeSize()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, dispatched);
    QFETCH(bool, touched);
    GraphHarness graph(rhi.get());
    graph.reset();
    // A zero block only clears negative channels: every pixel it reaches turns 0.
    compute::Image *t = graph.picture(filled(picture, -1.0f), picture, true);
    const BasicBlock block;
    // This sets how far the dispatch reaches and is independent of the texture's size, which the
    // last row relies on.
    graph.size = dispatched;
    graph.dispatch("apply_basic", {graph.image(0, t), graph.ubuf(1, graph.uniformsOf(block))});
    const std::vector<float> out = graph.runAndRead(t);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 4 == 3)
            continue; // alpha is kept
        QCOMPARE(out[i], touched ? 0.0f : -1.0f);
    }
}

void GpuGraphTest::laterDispatchesSeeEarlierResults()
{
    GraphHarness graph(rhi.get());
    // 20 x 18 takes two groups each way, so the pixel read below lies outside the first group.
    const QSize s(20, 18);
    graph.size = s;
    graph.reset();
    compute::Image *print = graph.picture(filled(s, 0.0f), s, true);
    compute::Image *display = graph.texture(compute::PixelFormat::RGBA8, s, true);
    const BasicBlock lift = blacksLift();
    graph.dispatch("apply_basic", {graph.image(0, print), graph.ubuf(1, graph.uniformsOf(lift))});
    const int plain[16] = {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}; // no encoding, no mask, no dither
    // The encoder samples the texture that the step before it writes, so its result is right only
    // if the lift has finished and its writes are visible.
    graph.dispatch("encode_display", {graph.sampled(0, print), compute::imageStore(1, display),
                                      graph.ubuf(2, graph.uniforms(plain, 64))});
    graph.trim();

    // Runs the recording from the given step and returns the red byte of the pixel in row 5,
    // column 19: offset 4 x (5 x 20 + 19) = 476.
    auto redLevel = [&](std::size_t first) {
        QByteArray readback;
        graph.run({{display, &readback}}, first);
        // QCOMPARE leaves the function with a plain return when it fails, which does not compile
        // in a lambda that returns an int, so it gets a lambda of its own.
        [&] { QCOMPARE(readback.size(), qsizetype(s.width() * s.height() * 4)); }();
        return int(quint8(readback[4 * (5 * s.width() + 19)]));
    };
    // 0 lifted to 0.012 is level 3; lifted twice, 0.0239 is level 6. A run
    // from the second step finds the print as the last run left it.
    QCOMPARE(redLevel(0), 3);
    QCOMPARE(redLevel(1), 3);
    QCOMPARE(redLevel(0), 6);
}

void GpuGraphTest::failuresCarryTheirTexts()
{
    GraphHarness graph(rhi.get());
    const BasicBlock block;
    graph.size = QSize(4, 4);
    graph.reset();
    compute::Image *t = graph.texture(compute::PixelFormat::RGBA32F, QSize(4, 4), true);
    compute::Buffer *u = graph.uniformsOf(block);

    // The second attempt must fail with the same text, so the failed look-up may not leave behind
    // an entry that passes for a pipeline. No step is recorded either.
    for (int attempt = 0; attempt < 2; ++attempt)
        QCOMPARE(filmtest::errorOf([&] { graph.dispatch("no_such_kernel", {graph.image(0, t)}); }),
                 QStringLiteral("no shader no_such_kernel"));
    QCOMPARE(graph.executor().pipelineCount(), 0);
    QVERIFY((graph.stepCount() == 0));

    // A texture whose format differs from the storage image's declaration,
    // and a uniform buffer smaller than the block, are refused.
    compute::Image *half = graph.texture(compute::PixelFormat::RGBA16F, QSize(4, 4), true);
    QCOMPARE(filmtest::errorOf([&] {
                 graph.dispatch("apply_basic", {graph.image(0, half), graph.ubuf(1, u)});
             }),
             QStringLiteral("cannot bind apply_basic's resources"));
    // The block is cut to its first 16 bytes, fewer than apply_basic declares for its uniforms.
    compute::Buffer *small = graph.uniforms(&block, 16);
    QCOMPARE(filmtest::errorOf([&] {
                 graph.dispatch("apply_basic", {graph.image(0, t), graph.ubuf(1, small)});
             }),
             QStringLiteral("cannot bind apply_basic's resources"));
    // The control case: the same half-float texture and the full block are accepted by the kernel
    // that declares that format.
    graph.dispatch("apply_basic_f16", {graph.image(0, half), graph.ubuf(1, u)});

    // Three floats are 12 bytes, while a 4 x 4 texture of four 32-bit floats per pixel needs 4 x 4
    // x 16 = 256.
    const float few[3] = {};
    QCOMPARE(filmtest::errorOf([&] { graph.upload(t, few, sizeof few); }),
             QStringLiteral("an upload has 12 bytes, expected 256"));

    // Textures beyond the device's limit, or empty, cannot be made; the slot
    // stays empty and a later recording fills it.
    const int limit = compute::textureSizeMax(rhi.get());
    graph.reset();
    QCOMPARE(
        filmtest::errorOf([&] { graph.texture(compute::PixelFormat::RGBA32F, QSize(limit + 1, 4), true); }),
        QStringLiteral("cannot make a texture"));
    // The failed request still took position 0, and what it left there is a null entry, not a
    // half-made texture.
    QCOMPARE(graph.pooledImage(0), nullptr);
    QCOMPARE(filmtest::errorOf([&] { graph.texture(compute::PixelFormat::RGBA32F, QSize(0, 4), true); }),
             QStringLiteral("cannot make a texture"));
    // Reset goes back to position 0, so the next request meets the empty slot. The run at the end
    // shows that the graph still works after the failures.
    graph.reset();
    QVERIFY(graph.texture(compute::PixelFormat::RGBA32F, QSize(4, 4), true));
    graph.trim();
    graph.run();
}

void GpuGraphTest::readbackSizesAreChecked()
{
    // These images only describe a format and a size for the check. 3 x 2 pixels with four
    // channels are 24 values: 48 bytes as half floats, 96 as full ones.
    const compute::Image half(compute::PixelFormat::RGBA16F, QSize(3, 2), false);
    const compute::Image full(compute::PixelFormat::RGBA32F, QSize(3, 2), false);
    QByteArray readback;
    std::vector<qfloat16> halves(24);
    for (int i = 0; i < 24; ++i)
        halves[std::size_t(i)] = qfloat16(float(i) * 0.5f);
    readback = QByteArray(reinterpret_cast<const char *>(halves.data()), 48);
    const std::vector<float> floats = compute::Graph::readFloats(readback, &half);
    QCOMPARE(floats.size(), std::size_t(24));
    QCOMPARE(floats[23], 11.5f);

    // The same 48 bytes are refused for the full-float image. Without the size check the reader
    // would run past their end.
    QCOMPARE(filmtest::errorOf([&] { compute::Graph::readFloats(readback, &full); }),
             QStringLiteral("a float readback has 48 bytes, expected 96"));
    readback.chop(1);
    QCOMPARE(filmtest::errorOf([&] { compute::Graph::readFloats(readback, &half); }),
             QStringLiteral("a float readback has 47 bytes, expected 48"));
    // An empty array is what the caller holds if a readback brought nothing, and it has to be
    // reported, not read.
    QByteArray lost;
    QCOMPARE(filmtest::errorOf([&] { compute::Graph::readBytes(lost, 3072); }),
             QStringLiteral("a buffer readback has 0 bytes, expected 3072"));
}

// The CPU records are copied into the uniform buffers byte for byte, so a field added on one side
// alone would shift what the kernel reads. Where a record is named, its sizeof is compared with
// the size the kernel declares; other rows pin the size as a number.
void GpuGraphTest::uniformBlocksMatchTheKernels_data()
{
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<int>("binding");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("imageFormat"); // of the written storage image, -1 for none
    const int f32 = int(compute::PixelFormat::RGBA32F);
    const int f16 = int(compute::PixelFormat::RGBA16F);
    QTest::newRow("apply_basic") << "apply_basic" << 1 << int(sizeof(Basic)) << f32;
    QTest::newRow("apply_basic_f16") << "apply_basic_f16" << 1 << 64 << f16;
    QTest::newRow("apply_presence") << "apply_presence" << 1 << int(sizeof(PresenceBlock)) << f32;
    QTest::newRow("apply_presence_f16") << "apply_presence_f16" << 1 << 112 << f16;
    QTest::newRow("apply_curves") << "apply_curves" << 2 << int(sizeof(CurvesBlock)) << f32;
    QTest::newRow("apply_curves_f16") << "apply_curves_f16" << 2 << 16 << f16;
    QTest::newRow("apply_geometry") << "apply_geometry" << 2 << int(sizeof(Shape)) << f32;
    QTest::newRow("apply_geometry_f16") << "apply_geometry_f16" << 2 << 48 << f16;
    // The histogram writes its counts to a buffer and has no storage image, hence -1.
    QTest::newRow("histogram_rgb") << "histogram_rgb" << 2 << int(sizeof(Encode)) << -1;
    QTest::newRow("encode_display") << "encode_display" << 2 << 64 << int(compute::PixelFormat::RGBA8);
    QTest::newRow("scene_drag_gain") << "scene_drag_gain" << 4 << int(sizeof(DragBlock)) << f32;
    QTest::newRow("scene_drag_gain_f16") << "scene_drag_gain_f16" << 4 << 16 << f16;
}

void GpuGraphTest::uniformBlocksMatchTheKernels()
{
    QFETCH(QString, kernel);
    QFETCH(int, binding);
    QFETCH(int, bytes);
    QFETCH(int, imageFormat);
    // The layout is looked up by the kernel's name alone, without the device.
    const compute::KernelLayout layout = compute::kernelLayout(kernel.toUtf8());
    QVERIFY(layout.found);
    // The group counts of a dispatch follow from this size. A kernel with another one would cover
    // too much or too little of the picture.
    QCOMPARE(layout.localSize, (std::array<int, 3>{16, 16, 1}));
    QCOMPARE(layout.uniformBlocks.size(), std::size_t(1));
    QCOMPARE(layout.uniformBlocks.begin()->first, binding);
    QCOMPARE(layout.uniformBlocks.begin()->second, bytes);
    if (imageFormat < 0) {
        QVERIFY(layout.storageImages.empty());
    } else {
        QCOMPARE(layout.storageImages.size(), std::size_t(1));
        // The format is optional, so it is checked before the next line reads it.
        QVERIFY(layout.storageImages[0].format);
        QCOMPARE(int(*layout.storageImages[0].format), imageFormat);
    }
}

void GpuGraphTest::largeTexturesAreReported_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("line");
    // The line appears from 10,000,000 bytes on, with a megabyte taken as 1,000,000. 1000 x 600 x
    // 16 bytes is 9.6 million and gives no line; 625 rows give exactly 10 million and do.
    QTest::newRow("9.6 MB stays quiet")
        << QSize(1000, 600) << int(compute::PixelFormat::RGBA32F) << QString();
    QTest::newRow("10 MB float") << QSize(1000, 625) << int(compute::PixelFormat::RGBA32F)
                                 << QStringLiteral("texture graph 1000x625 10 MB\n");
    // Bytes per pixel count, not pixels: 1,250,000 pixels at 8 bytes reach the same limit, as do
    // 2,500,000 at 4 bytes below.
    QTest::newRow("10 MB half") << QSize(1250, 1000) << int(compute::PixelFormat::RGBA16F)
                                << QStringLiteral("texture graph 1250x1000 10 MB\n");
    QTest::newRow("2,500,000 bytes-wide pixels") << QSize(2500, 1000) << int(compute::PixelFormat::RGBA8)
                                                 << QStringLiteral("texture graph 2500x1000 10 MB\n");
    // 2499 x 1000 x 4 = 9,996,000 would round to 10 MB, so the limit has to be tested on the bytes
    // before rounding.
    QTest::newRow("just under in RGBA8")
        << QSize(2499, 1000) << int(compute::PixelFormat::RGBA8) << QString();
    // 70000 x 70000 is 4.9 billion pixels, more than 32 bits can hold, so the product has to be
    // formed in a wider type. At 16 bytes each that is 78,400 MB.
    QTest::newRow("sides beyond 32 bits") << QSize(70000, 70000) << int(compute::PixelFormat::RGBA32F)
                                          << QStringLiteral("texture graph 70000x70000 78400 MB\n");
}

void GpuGraphTest::largeTexturesAreReported()
{
    QFETCH(QSize, size);
    QFETCH(int, format);
    QFETCH(QString, line);
    // The text is worked out from size and format alone and no texture is made, which is why a
    // size beyond real devices can be tested.
    QCOMPARE(compute::imageStatsLine("graph", size, compute::PixelFormat(format)), line);
}

// Unlike the film tests this one works with a graphics device, so it runs under a GUI application.
QTEST_MAIN(GpuGraphTest)
#include "tst_gpugraph.moc"
