// The GPU decoder: its resources, runs and failures, and whole decodes of
// synthetic Bayer and X-Trans plans against the CPU decode of the same plans.

#include "GpuPlans.h"
#include "GpuTestKit.h"

#include "ops/detail/Noise.h"
#include "platform/ComputeDevice.h"
#include "raw/Decode.h"
#include "raw/RawFixtures.h"

// Exercises one GpuDecoder in two ways: small steps put together by hand from textures, buffers
// and dispatches, and whole decodes of plans whose pictures are compared with what decodePlan
// gives on the CPU. Hand-built steps need startDecode before the first texture or buffer is asked
// for, and endDecode once the results are read. The device and the decoder are made once and
// shared by all tests, so pipeline counts are compared with a count taken earlier in the same
// test, and several tests use the decoder again after a refusal to show that it survived.
Q_DECLARE_METATYPE(SyntheticShot)

class GpuDecodeTest : public QObject {
    Q_OBJECT
    compute::RhiPtr rhi;
    std::unique_ptr<GpuDecoder> gpu;
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
        gpu = std::make_unique<GpuDecoder>(rhi.get());
    }
    void cleanupTestCase()
    {
        // The decoder was built from rhi.get(), a bare pointer that keeps nothing alive, so it is
        // released while the device still exists.
        gpu.reset();
        rhi.reset();
    }

    void blurAcceptsOddTapsUpToSeven_data();
    void blurAcceptsOddTapsUpToSeven();
    void smallBufferIsPaddedWithZeros();
    void missingShaderIsNamedAndNotCached();
    void everyStepGetsItsOwnPass();
    void texturesLargerThanTheDeviceAreRefused(); // and uploads that do not fit
    void runWithoutReadbacksKeepsCountingSeconds();
    void matchesCpuDecode_data();
    void matchesCpuDecode();
    void secondDecodeBuildsNoPipeline();
    void binsPreviewsOfRebuiltHighlights();
    void measuresNoiseAndReducesColourNoise();
    void refusesPlansItCannotDecode_data();
    void refusesPlansItCannotDecode();
    void dngFixturesMatchCpuDecode_data();
    void dngFixturesMatchCpuDecode();
};

// The refused counts separate the two rules: 2, 4 and 6 are short enough but even, 9 is odd but
// too long, and 8 breaks both. 0 stands for an empty list of taps.
void GpuDecodeTest::blurAcceptsOddTapsUpToSeven_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("accepted");
    for (int n : {1, 3, 5, 7})
        QTest::addRow("%d taps", n) << n << true;
    for (int n : {0, 2, 4, 6, 8, 9})
        QTest::addRow("%d taps", n) << n << false;
}

// One body serves both outcomes. An accepted count has to get past blur and then run as a single
// pass; a refused one has to throw inside blur, before the check of accepted is reached.
void GpuDecodeTest::blurAcceptsOddTapsUpToSeven()
{
    QFETCH(int, count);
    QFETCH(bool, accepted);
    gpu->startDecode();
    compute::Image *src = gpu->texture(GpuDecoder::Format::R32f, QSize(4, 4), false);
    compute::Image *dst = gpu->texture(GpuDecoder::Format::R32f, QSize(4, 4), true);
    // std::max keeps the division defined for the row with 0 taps, where the vector is empty
    // anyway. For 5 taps each weight is 0.2, so the weights sum to 1.
    const std::vector<float> taps(size_t(count), 1.0f / float(std::max(count, 1)));
    try {
        gpu->blur(src, dst, taps, 0, 0);
        QVERIFY(accepted);
        gpu->run();
        QCOMPARE(gpu->lastRunPasses(), 1);
    } catch (const std::runtime_error &e) {
        QVERIFY(!accepted);
        // Both reasons for refusal share one text, so 2 taps and 9 taps must give the same
        // message.
        QCOMPARE(QString(e.what()), QString("a blur of more than 7 taps, or of an even number"));
    }
    gpu->endDecode();
}

void GpuDecodeTest::smallBufferIsPaddedWithZeros()
{
    gpu->startDecode();
    // Neither value is 0, so data cannot be mistaken for padding. Two floats are 8 bytes, and the
    // buffer made from them has to report 16.
    const float two[2] = {3.5f, -1.0f};
    compute::Buffer *buffer = gpu->buffer(two, sizeof(two));
    QCOMPARE(buffer->bytes(), std::size_t(16));
    QByteArray readback;
    // Nothing has been dispatched in this test, so this run serves only to bring the buffer's
    // bytes back.
    gpu->graph().run({}, gpu->graph().stepCount(), {{buffer, &readback}});
    QCOMPARE(readback.size(), 16);
    float values[4];
    // The bytes are copied into real floats, because reading the byte array's char storage through
    // a float pointer would break the language's aliasing rules.
    std::memcpy(values, readback.constData(), 16);
    QCOMPARE(values[0], 3.5f);
    QCOMPARE(values[1], -1.0f);
    QCOMPARE(values[2], 0.0f);
    QCOMPARE(values[3], 0.0f);
    gpu->endDecode();
}

void GpuDecodeTest::missingShaderIsNamedAndNotCached()
{
    gpu->startDecode();
    compute::Image *src = gpu->texture(GpuDecoder::Format::Rgba32f, QSize(4, 4), false);
    compute::Image *dst = gpu->texture(GpuDecoder::Format::Rgba32f, QSize(4, 4), true);
    // Taken before the first failing dispatch, so a pipeline counted for the missing shader in any
    // of the three attempts would show up in the comparison further down.
    const int built = gpu->pipelinesBuilt();
    // Two attempts, because a failure that left an entry behind could make the second call with
    // the same name behave differently from the first.
    for (int attempt = 0; attempt < 2; ++attempt)
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            gpu->dispatch("raw_nothing", {gpu->sampled(0, src), GpuDecoder::written(1, dst)}, 1, 1));
    // QVERIFY_THROWS_EXCEPTION checks the type of the exception but not its text, so a further
    // attempt catches it by hand and compares the message.
    try {
        gpu->dispatch("raw_nothing", {gpu->sampled(0, src), GpuDecoder::written(1, dst)}, 1, 1);
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString(e.what()), QString("no shader raw_nothing"));
    }
    QCOMPARE(gpu->pipelinesBuilt(), built);
    // The decoder still works after the failure.
    gpu->dispatch("raw_bin2", {gpu->sampled(0, src), GpuDecoder::written(1, dst)}, 1, 1);
    gpu->run();
    gpu->endDecode();
}

void GpuDecodeTest::everyStepGetsItsOwnPass()
{
    // A texture written as a storage image is sampled by the next step: each
    // step runs in a pass of its own, and the chain's result proves the order.
    gpu->startDecode();
    Image src(4, 2);
    // Only the red channel is filled, with the pixel's index from 0 to 7. No two pixels are alike,
    // so a turn that is left out or done in the wrong order moves a value that can be seen.
    for (int i = 0; i < 8; ++i)
        src.v[size_t(i * 4)] = float(i);
    compute::Image *a = input(*gpu, src, true);
    compute::Image *b = gpu->texture(GpuDecoder::Format::Rgba32f, QSize(4, 2), true);
    // Orientation 3 is the half turn: the pixel at (0, 0) goes to (3, 1). It keeps the 4 x 2 size,
    // which lets the two textures swap roles.
    const int32_t half[4] = {3, 0, 0, 0};
    // Even steps read a and write b, odd steps read b and write a. Step 3 is the last and writes
    // a, so the result is read from a, and an even number of half turns restores the source.
    for (int i = 0; i < 4; ++i) // four half turns
        gpu->dispatch("raw_turn",
                      {gpu->sampled(0, i % 2 ? b : a), GpuDecoder::written(1, i % 2 ? a : b),
                       GpuDecoder::uniformBlock(2, gpu->uniforms(half))},
                      1, 1);
    // No run is called here: the recorded steps are carried out by the read back, so the number of
    // passes may be asked for only after it.
    const Image got = readBack(*gpu, a);
    QCOMPARE(gpu->lastRunPasses(), 4);
    COMPARE_IMAGES(got, src, 0.0f, 1);

    gpu->endDecode();
}

void GpuDecodeTest::texturesLargerThanTheDeviceAreRefused()
{
    gpu->startDecode();
    compute::Image *small = gpu->texture(GpuDecoder::Format::Rgba32f, QSize(4, 2), false);
    // Seven RGBA pixels make 28 floats or 112 bytes, while the 4 x 2 texture holds 8 pixels or 128
    // bytes: the upload is one pixel short.
    const std::vector<float> seven(7 * 4);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, gpu->upload(small, seven.data(), int64_t(seven.size() * 4)));
    // The limit is asked of the device, so the test holds on any hardware; one more than the limit
    // is the smallest width that has to be refused.
    const int largest = compute::textureSizeMax(rhi.get());
    try {
        gpu->texture(GpuDecoder::Format::Rgba32f, QSize(largest + 1, 8), true);
        QFAIL("no failure");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString(e.what()), QString("cannot make a texture of %1 x 8").arg(largest + 1));
    }
    // A whole decode of such a picture fails with the same text, not a crash.
    SyntheticShot shot;
    shot.width = largest + 2;
    shot.height = 8;
    shot.discs = false;
    // Planning happens outside the check for an exception: a picture of this width can be planned,
    // and the refusal has to come from decode.
    DecodePlan plan = makePlan(shot);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, gpu->decode(std::move(plan)));
    gpu->endDecode();
}

void GpuDecodeTest::runWithoutReadbacksKeepsCountingSeconds()
{
    gpu->startDecode();
    compute::Image *src = gpu->texture(GpuDecoder::Format::Rgba32f, QSize(64, 64), false);
    compute::Image *dst = gpu->texture(GpuDecoder::Format::Rgba32f, QSize(32, 32), true);
    gpu->dispatch("raw_bin2", {gpu->sampled(0, src), GpuDecoder::written(1, dst)}, 2, 2);
    // run returns the time added up since startDecode, not the time of one call. If it gave only
    // its own share, the second value could be the smaller one and the comparison below would fail
    // at random.
    const double first = gpu->run();
    gpu->dispatch("raw_bin2", {gpu->sampled(0, src), GpuDecoder::written(1, dst)}, 2, 2);
    const double second = gpu->run();
    QVERIFY(first > 0.0);
    QVERIFY(second > first);
    gpu->endDecode();
}

// Rows built with bayer start from a fresh shot, but the RGB row and the reduced X-Trans row keep
// what the row before them set. A negative tolerance is a marker: it asks for finite values only
// instead of a comparison with the CPU.
void GpuDecodeTest::matchesCpuDecode_data()
{
    QTest::addColumn<SyntheticShot>("shot");
    QTest::addColumn<float>("tolerance");
    // The four colours come in reading order, with 0 for red, 1 for green and 2 for blue: {1, 0,
    // 2, 1} is a row of green and red above a row of blue and green.
    const auto bayer = [](std::array<int, 4> cell) {
        SyntheticShot s;
        s.pattern = {{{cell[0], cell[1]}, {cell[2], cell[3]}}};
        return s;
    };
    // Highlight repair from block colours runs in every row without a
    // highlight mode; the discs clip one and two channels.
    QTest::newRow("RGGB") << bayer({0, 1, 1, 2}) << 1e-4f;
    SyntheticShot s = bayer({1, 0, 2, 1});
    s.orientation = 6;
    QTest::newRow("GRBG, quarter turn") << s << 1e-4f;
    s = bayer({1, 2, 0, 1});
    s.orientation = 3;
    s.scale = 0.4;
    QTest::newRow("GBRG, half turn, reduced") << s << 1e-4f;
    s = bayer({2, 1, 1, 0});
    s.orientation = 5;
    s.highlights = "opposed-film";
    QTest::newRow("BGGR, mirrored across the diagonal, no repair") << s << 1e-4f;
    s = bayer({0, 1, 1, 2});
    s.cameraRgb = true;
    s.orientation = 8;
    QTest::newRow("camera RGB") << s << 1e-4f;
    s = bayer({0, 1, 1, 2});
    s.demosaiced = true;
    s.scale = 0.75;
    QTest::newRow("demosaiced by name, reduced") << s << 1e-4f;
    s.demosaicedStride = 3;
    QTest::newRow("demosaiced by name in RGB, reduced") << s << 1e-4f;
    s = bayer({0, 1, 1, 2});
    s.distortionModel = 6; // a warp without planes corrects nothing
    QTest::newRow("warp model without planes is skipped") << s << 1e-4f;
    s = bayer({0, 1, 1, 2});
    s.width = 16;
    s.height = 4;
    s.detail = true; // too small for a coarse noise grid: no samples, and no detail step measured
    s.discs = false;
    QTest::newRow("too small for noise samples") << s << -1.0f;
    // The shot is reset here, or the small size and the detail steps of the row above would carry
    // over into the X-Trans rows.
    s = SyntheticShot();
    s.patternSize = 6;
    s.pattern = kXTrans;
    s.width = 90;
    s.height = 66;
    QTest::newRow("X-Trans") << s << 1e-4f;
    s.orientation = 8;
    s.scale = 0.3;
    QTest::newRow("X-Trans, quarter turn, reduced") << s << 1e-4f;
}

void GpuDecodeTest::matchesCpuDecode()
{
    QFETCH(SyntheticShot, shot);
    QFETCH(float, tolerance);
    // Each road gets a plan of its own from the same shot, because decode takes its plan over and
    // may use up its buffers.
    DecodedPicture cpu = decodePlan(makePlan(shot));
    // Starts below 0, so a decode that never writes the time fails the check that follows.
    double seconds = -1;
    DecodedPicture gpuPicture = gpu->decode(makePlan(shot), &seconds);
    QVERIFY(seconds > 0);
    QCOMPARE(gpuPicture.channels, 4);
    QCOMPARE(gpuPicture.width, cpu.width);
    QCOMPARE(gpuPicture.height, cpu.height);
    QCOMPARE(gpuPicture.gains[0], cpu.gains[0]);
    QCOMPARE(gpuPicture.noise[0].slope, 0.0); // nothing measured
    QCOMPARE(gpuPicture.noise[1].offset, 0.0);
    if (tolerance < 0) { // detail steps ran: only finite values can be asked for
        for (float v : gpuPicture.pixels)
            QVERIFY(std::isfinite(v));
        return;
    }
    Image got(gpuPicture.width, gpuPicture.height), want(cpu.width, cpu.height);
    got.v.assign(gpuPicture.pixels.begin(), gpuPicture.pixels.end());
    want.v.assign(cpu.pixels.begin(), cpu.pixels.end());
    COMPARE_IMAGES(got, want, tolerance, 4);
}

void GpuDecodeTest::secondDecodeBuildsNoPipeline()
{
    SyntheticShot shot;
    // Detail steps are switched on so that their pipelines are built in the first decode too. The
    // second decode of an equal plan must then find them all ready and leave the count as it was.
    shot.detail = true;
    gpu->decode(makePlan(shot));
    const int built = gpu->pipelinesBuilt();
    const DecodedPicture again = gpu->decode(makePlan(shot));
    QCOMPARE(gpu->pipelinesBuilt(), built);
    QCOMPARE(again.width, shot.width);
}

void GpuDecodeTest::binsPreviewsOfRebuiltHighlights()
{
    // With highlights rebuilt while planning, a Bayer preview at half size or
    // less works at half size: at 0.5 the binned picture is the output.
    SyntheticShot shot;
    shot.width = 128;
    shot.height = 96;
    shot.highlights = "opposed";
    shot.discs = false;
    shot.scale = 0.5;
    const DecodedPicture cpu = decodePlan(makePlan(shot));
    const DecodedPicture half = gpu->decode(makePlan(shot));
    QCOMPARE(half.width, 64);
    QCOMPARE(half.height, 48);
    Image got(64, 48), want(64, 48);
    got.v.assign(half.pixels.begin(), half.pixels.end());
    want.v.assign(cpu.pixels.begin(), cpu.pixels.end());
    // Binning against the CPU's Lanczos reduction: close on a smooth scene.
    COMPARE_IMAGES(got, want, 0.02f, 3);

    // A picture demosaiced while planning bins the same in RGB as in RGBA.
    shot.demosaiced = true;
    // The same scene goes in with four and then with three floats per pixel. The stride must not
    // touch a value, so the two results are compared for exact equality and not within a
    // tolerance.
    const DecodedPicture rgba = gpu->decode(makePlan(shot));
    shot.demosaicedStride = 3;
    const DecodedPicture rgb = gpu->decode(makePlan(shot));
    QCOMPARE(rgb.width, 64);
    QVERIFY(rgb.pixels == rgba.pixels);
    shot.demosaiced = false;

    // A side below 64 does not bin: the reduction alone gives the output.
    shot.width = 63;
    // Without binning both roads reduce with Lanczos, so the tolerance falls from 0.02 to 1e-4.
    // The width of 63 at a scale of 0.5 gives 31.5, which is rounded down to 31.
    const DecodedPicture narrow = gpu->decode(makePlan(shot));
    const DecodedPicture narrowCpu = decodePlan(makePlan(shot));
    QCOMPARE(narrow.width, 31);
    Image g2(narrow.width, narrow.height), w2(narrowCpu.width, narrowCpu.height);
    g2.v.assign(narrow.pixels.begin(), narrow.pixels.end());
    w2.v.assign(narrowCpu.pixels.begin(), narrowCpu.pixels.end());
    COMPARE_IMAGES(g2, w2, 1e-4f, 3);
}

void GpuDecodeTest::measuresNoiseAndReducesColourNoise()
{
    // A ramp with independent signal-dependent noise on each channel,
    // variance a s + b, handed over as demosaiced data with an identity
    // colour road, so the measured luminance noise is known.
    const double a = 4e-5, b = 2e-6;
    // The variance of a weighted sum of independent channels is the sum of the squared weights
    // times the channel variance. Here 0.0690 + 0.4597 + 0.0035 gives about 0.532.
    const double lumaShare = 0.2627 * 0.2627 + 0.678 * 0.678 + 0.0593 * 0.0593;
    SyntheticShot shot;
    shot.width = 400;
    shot.height = 300;
    shot.demosaiced = true;
    shot.cameraRgb = false;
    shot.detail = true;
    DecodePlan plan = makePlan(shot);
    plan.matrix = identityMatrix();
    plan.gain = 1.0f;
    std::fill(std::begin(plan.picture.gains), std::end(plan.picture.gains), 1.0f);
    plan.neutral = {1, 1, 1};
    // The fixed seed repeats the same noise on each run with one standard library;
    // normal_distribution may draw other values on another, which the wide limits below allow for.
    std::mt19937 rng(3);
    std::normal_distribution<double> unit(0.0, 1.0);
    double chromaBefore = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            // The signal climbs from 0.1 to just under 0.4 across the width, so slope and offset
            // can be told apart. All three channels share it, which makes any difference between
            // red and green pure noise.
            const double s = 0.1 + 0.3 * double(x) / shot.width;
            float *p = &plan.demosaiced[(size_t(y) * size_t(shot.width) + size_t(x)) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = float(s + std::sqrt(a * s + b) * unit(rng));
            p[3] = 1;
            chromaBefore += double(p[0] - p[1]) * double(p[0] - p[1]);
        }
    const DecodedPicture out = gpu->decode(std::move(plan));

    // Fine model: the luminance noise of full-size pixels; coarse: of 2 x 2 means.
    const auto variance = [](const Noise &n, double s) { return n.slope * s + n.offset; };
    // At the middle of the ramp the channel variance is 4e-5 x 0.25 + 2e-6 = 1.2e-5, and the
    // luminance variance about 6.4e-6.
    const double s = 0.25, truth = (a * s + b) * lumaShare;
    QVERIFY2(std::fabs(variance(out.noise[0], s) / truth - 1) < 0.2,
             qPrintable(QString("fine (%1, %2)").arg(out.noise[0].slope).arg(out.noise[0].offset)));
    // The mean of four independent pixels has a quarter of their variance, hence truth / 4.
    QVERIFY2(std::fabs(variance(out.noise[1], s) / (truth / 4) - 1) < 0.3,
             qPrintable(QString("coarse (%1, %2)").arg(out.noise[1].slope).arg(out.noise[1].offset)));

    double chromaAfter = 0;
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
        QVERIFY(std::isfinite(out.pixels[i]) && std::isfinite(out.pixels[i + 1]) &&
                std::isfinite(out.pixels[i + 2]));
        chromaAfter += double(out.pixels[i] - out.pixels[i + 1]) * double(out.pixels[i] - out.pixels[i + 1]);
    }
    // The sums hold squared differences, so falling below a quarter means that the colour noise is
    // at least halved in amplitude.
    QVERIFY2(chromaAfter < chromaBefore * 0.25,
             qPrintable(QString("%1 of %2").arg(chromaAfter).arg(chromaBefore)));
}

// The number in the fault column picks which part of a good plan the test spoils; the two short
// buffers are refused with the same text.
void GpuDecodeTest::refusesPlansItCannotDecode_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("linear data") << 0 << "the GPU decodes colour filter mosaics only";
    QTest::newRow("short mosaic") << 1 << "the plan's sensor data does not match its size";
    QTest::newRow("short demosaiced data") << 2 << "the plan's sensor data does not match its size";
}

void GpuDecodeTest::refusesPlansItCannotDecode()
{
    QFETCH(int, fault);
    QFETCH(QString, message);
    SyntheticShot shot;
    // Only fault 2 needs a plan that carries demosaiced pixels. It then loses 4 floats, which is
    // one RGBA pixel, while fault 1 drops a single mosaic sample: the smallest mismatch has to be
    // noticed.
    shot.demosaiced = fault == 2;
    DecodePlan plan = makePlan(shot);
    if (fault == 0)
        plan.patternSize = 0;
    else if (fault == 1)
        plan.mosaic.pop_back();
    else
        plan.demosaiced.resize(plan.demosaiced.size() - 4);
    try {
        gpu->decode(std::move(plan));
        QFAIL("no failure");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString(e.what()), message);
    }
    // The decoder goes on working.
    QCOMPARE(gpu->decode(makePlan(SyntheticShot())).width, SyntheticShot().width);
}

void GpuDecodeTest::dngFixturesMatchCpuDecode_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("previewSize");
    QTest::addColumn<QString>("highlights");
    QTest::newRow("RGGB, odd crop") << "RGGB" << 1 << 0 << "";
    QTest::newRow("BGGR, turned, preview") << "BGGR" << 6 << 60 << "";
    QTest::newRow("GRBG, opposed highlights, half-size preview") << "GRBG" << 8 << 48 << "opposed";
    QTest::newRow("X-Trans, turned") << "XTRANS" << 3 << 0 << "";
    QTest::newRow("RGGB, mirrored left to right") << "RGGB" << 2 << 0 << "";
    QTest::newRow("GBRG, mirrored across the other diagonal, preview") << "GBRG" << 7 << 60 << "";
}

// Files of the fixture camera, planned once per road, decode alike on the
// GPU and the CPU: the plan, not the road, decides the result.
void GpuDecodeTest::dngFixturesMatchCpuDecode()
{
    QFETCH(QString, order);
    QFETCH(int, orientation);
    QFETCH(int, previewSize);
    QFETCH(QString, highlights);
    // Both sides are multiples of 6, 17 and 13 periods of X-Trans. The crop below starts at column
    // 3 and row 1, so an RGGB sensor shows a blue pixel first: the plan has to shift the pattern
    // along with the crop.
    const int w = 102, h = 78;
    DngFixture base =
        order == "XTRANS" ? DngFixture::xtrans(w, h) : DngFixture::bayer(w, h, qPrintable(order));
    const auto ramp = fixtures::greyRamp(0.05, 0.7, w);
    // A bright disc that clips in the sensor, on a grey ramp.
    DngFixture f = fixtures::camera(base, [&](int x, int y) {
        const double dx = x - 40.0, dy = y - 38.0;
        if (dx * dx + dy * dy < 150.0)
            return std::array<double, 3>{1.3, 1.2, 0.8};
        return ramp(x, y);
    });
    f.orientation = orientation;
    f.defaultCrop = std::array<int, 4>{3, 1, w - 6, h - 4};
    // The row's name is part of the file name, so each row writes and reads a file of its own.
    const QString path =
        dir.filePath(QString("fixture-%1.dng").arg(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(f.write(path));

    DecodeOptions o;
    o.decoder = "libraw";
    o.whiteBalance = "as-shot";
    o.previewSize = previewSize;
    o.highlights = highlights.toStdString();
    // The detail steps stay off, since the comparison below asks for nearly equal pixels on both
    // roads.
    o.removeFalseColour = o.reduceColourNoise = o.sharpenCapture = false;
    const DecodedPicture cpu = decodePlan(planDecode(path.toStdString(), o));
    const DecodedPicture onGpu = gpu->decode(planDecode(path.toStdString(), o));
    QCOMPARE(onGpu.width, cpu.width);
    QCOMPARE(onGpu.height, cpu.height);
    Image got(onGpu.width, onGpu.height), want(cpu.width, cpu.height);
    got.v.assign(onGpu.pixels.begin(), onGpu.pixels.end());
    want.v.assign(cpu.pixels.begin(), cpu.pixels.end());
    // Half-size work bins where the CPU reduces with Lanczos: close, not equal.
    const bool binned = highlights == "opposed" && previewSize > 0;
    // A mean error is used here, because binning and Lanczos differ most at the rim of the clipped
    // disc, where a limit per pixel would have to be loose. The previews of size 60 name no
    // highlight mode and stay under the strict limit.
    if (binned) {
        double error = 0;
        for (size_t i = 0; i < got.v.size(); ++i)
            error += std::fabs(double(got.v[i]) - double(want.v[i]));
        QVERIFY2(error / double(got.v.size()) < 0.01,
                 qPrintable(QString::number(error / double(got.v.size()))));
    } else {
        COMPARE_IMAGES(got, want, 2e-4f, 4);
    }
}

QTEST_MAIN(GpuDecodeTest)
#include "tst_gpudecode.moc"
