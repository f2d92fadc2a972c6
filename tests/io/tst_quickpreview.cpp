// The quick-preview cache file: its key, its byte layout, the JPEG XL payload
// read by libjxl itself, and a reader that ignores damaged or foreign files.
#include "IoTestSupport.h"
#include "io/CacheFiles.h"
#include "io/QuickPreview.h"
#include "io/QuickPreviewMeta.h"
#include "io/QuickPreviewSelfTest.h"
#include "raw/CameraColourTable.h"

#include <jxl/decode.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "TestFiles.h"
#include <cmath>
#include <cstring>

using namespace iotest;

using testfiles::readAll;
using testfiles::writeFile;
namespace {
// Every fact set to a value of its own, NaN included where a field may hold it.
DecodedPicture fixturePicture(int w = 64, int h = 48)
{
    DecodedPicture p;
    p.width = w;
    p.height = h;
    p.channels = 4;
    // The cast comes before the multiplication so that the product is computed as size_t and not
    // as int.
    p.pixels.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *px = p.pixels.data() + (size_t(y) * w + x) * 4;
            // Red and green stay above 0, at least 0.02 and 0.05, because the round-trip test
            // divides each error by the original value.
            px[0] = 0.02f + 0.9f * float(x) / float(w);
            px[1] = 0.5f * float(y) / float(h) + 0.05f;
            // Blue jumps between 0.3 and 1.7 along diagonals, which gives the encoder hard edges
            // and values above 1.
            px[2] = (x + y) % 5 == 0 ? 1.7f : 0.3f;
            // Alpha has to be exactly 1, or writeQuickPreview refuses the picture.
            px[3] = 1.0f;
        }
    RawMosaic &m = p.mosaic;
    m.decoder = "libraw";
    m.make = "Fixture";
    m.model = "X-Trans One";
    m.makerLook = "Provia/Standard";
    m.width = 6032;
    m.height = 4028;
    m.patternSize = 6;
    // As r * 6 is a multiple of 3, each row reads 0, 1, 2, 0, 1, 2.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            m.pattern[r][c] = (r * 6 + c) % 3;
    // Four neighbouring levels that differ by 1 reveal swapped rows and columns.
    m.black[0][0] = 1024;
    m.black[0][1] = 1025;
    m.black[1][0] = 1026;
    m.black[1][1] = 1027;
    m.white = 16383;
    m.crop[0] = 4;
    m.crop[1] = 6;
    m.crop[2] = 6000;
    m.crop[3] = 4000;
    // Index 5, for example, is row 1, column 2 and gets 0.2.
    for (int i = 0; i < 9; ++i)
        ::at(m.cameraMatrix, i / 3, i % 3) = 0.1f * float(i) - 0.3f;
    m.asShotNeutral[0] = 0.45f;
    m.asShotNeutral[2] = 0.62f;
    // The elements alternate between the two matrices: the first receives the even indices and the
    // second the odd ones, so a mix-up of the two would be noticed.
    for (int i = 0; i < 9; ++i)
        m.dualIlluminant.matrix[i % 2][size_t(i)] = 0.05f * float(i) + 0.2f;
    m.dualIlluminant.temperature[0] = 2856;
    m.dualIlluminant.temperature[1] = 6504;
    m.orientation = 6;
    m.lensMake = "Lensmaker";
    m.lens = "XF 23mm F2";
    m.focalLength = 23;
    m.cropFactor = 1.53f;
    m.iso = 640;
    m.exposureMidpointShift = -0.72f;
    m.developmentDynamicRange = 200;
    m.highlightTonePriority = -1;
    // NaN must survive the file as NaN; compareFacts uses same() for this field because NaN is not
    // equal to itself.
    m.baselineExposure = NAN;
    m.shutter = 1.0f / 180;
    m.aperture = 2.8f;
    m.focal35 = 35;
    m.minFocal = 23;
    m.maxFocal = 23;
    m.maxApertureAtMinFocal = 2;
    m.maxApertureAtMaxFocal = 2;
    m.timestamp = 1700000123;
    m.artist = "A. Photographer";
    m.description = "Quay";
    m.hasGps = true;
    m.latitude[0] = 52;
    m.latitude[1] = 31;
    m.latitude[2] = 7.25f;
    m.longitude[0] = 13;
    m.longitude[1] = 24;
    m.longitude[2] = 1.5f;
    m.altitude = 34.5f;
    m.latitudeRef = 'N';
    m.longitudeRef = 'E';
    // This is the number 0 and not the digit character, unlike the letters around it.
    m.altitudeRef = 0;
    m.gpsStatus = 'A';
    p.gains[0] = 2.1f;
    p.gains[2] = 1.6f;
    p.cropLeft = 8;
    p.cropTop = 10;
    p.cropWidth = 5990;
    p.cropHeight = 3990;
    for (int i = 0; i < 9; ++i)
        ::at(p.cameraToWorking, i / 3, i % 3) = 1.0f + 0.01f * float(i);
    // With this flag off the picture can be read back without a colour table. cameraColourEntry
    // turns it on to test the other case.
    p.hasCameraColour = false;
    p.balanceTemperature = 5502;
    p.balanceTint = 10.5f;
    p.asShotTemperature = 5120;
    p.asShotTint = -3.25f;
    lens::Distortion &d = p.distortion;
    d.model = 5;
    d.k1 = 0.01f;
    d.k2 = -0.02f;
    d.k3 = 0.003f;
    d.k4 = 0.0004f;
    d.radius = 3605.5f;
    d.scale = 1.01f;
    // Five radial samples and two warp planes account for 5 * 8 and 2 * 48 bytes in the layout
    // test. Their first elements also serve countOffset as search patterns, so neither value may
    // be stored earlier in the metadata.
    d.samples = {0.99931f, 0.999f, 0.9975f, 0.995f, 0.9911f};
    d.sampleStep = 0.25f;
    d.planes = {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {1.1, 1.2, 1.3, 1.4, 1.5, 1.6}};
    d.centreX = 3000.5;
    d.centreY = 2000.25;
    d.source = "Fujifilm's data";
    p.vignetting.found = true;
    p.vignetting.k1 = -0.3f;
    p.vignetting.k2 = 0.1f;
    p.vignetting.k3 = -0.02f;
    p.vignetting.radiusScale = 0.98f;
    p.vignetting.description = "Lensfun: XF 23mm F2 at 23 mm f/2.0";
    p.lateralCa.red = {1e-5, -2e-6};
    p.lateralCa.blue = {3e-5, -4e-6};
    p.lateralCa.redEdges = 812;
    p.lateralCa.blueEdges = 799;
    p.lateralCa.measured = true;
    p.noise[0] = {2.5e-5, 1e-7};
    p.noise[1] = {1.25e-5, 4e-8};
    // Set to true so that the layout test can find it as a byte of value 1.
    p.aiDenoised = true;
    return p;
}

// Plain equality would reject two NaNs, which here count as the same stored fact.
bool same(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Every stored fact of two pictures is equal (bit for bit, NaN for NaN).
void compareFacts(const DecodedPicture &a, const DecodedPicture &b)
{
    // The picture's own width, height, channels and pixels are not compared here; callers check
    // those themselves. A failed check leaves this function but not the calling test, which is
    // still reported as failed.
    const RawMosaic &x = a.mosaic, &y = b.mosaic;
    QCOMPARE(x.decoder, y.decoder);
    QCOMPARE(x.make, y.make);
    QCOMPARE(x.model, y.model);
    QCOMPARE(x.makerLook, y.makerLook);
    QCOMPARE(x.width, y.width);
    QCOMPARE(x.height, y.height);
    QCOMPARE(x.patternSize, y.patternSize);
    // The members are arrays, so sizeof covers all their elements, including those the fixture
    // leaves at their defaults.
    QVERIFY(std::memcmp(x.pattern, y.pattern, sizeof x.pattern) == 0);
    QVERIFY(std::memcmp(x.black, y.black, sizeof x.black) == 0);
    QCOMPARE(x.white, y.white);
    QVERIFY(std::memcmp(x.crop, y.crop, sizeof x.crop) == 0);
    QVERIFY(std::memcmp(x.cameraMatrix.data(), y.cameraMatrix.data(), sizeof x.cameraMatrix) == 0);
    QVERIFY(std::memcmp(x.asShotNeutral, y.asShotNeutral, sizeof x.asShotNeutral) == 0);
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(x.dualIlluminant.matrix[k], y.dualIlluminant.matrix[k]);
        QCOMPARE(x.dualIlluminant.temperature[k], y.dualIlluminant.temperature[k]);
    }
    QCOMPARE(x.orientation, y.orientation);
    QCOMPARE(x.lensMake, y.lensMake);
    QCOMPARE(x.lens, y.lens);
    for (auto [f, g] : {std::pair{x.focalLength, y.focalLength},
                        {x.cropFactor, y.cropFactor},
                        {x.iso, y.iso},
                        {x.exposureMidpointShift, y.exposureMidpointShift},
                        {x.baselineExposure, y.baselineExposure},
                        {x.shutter, y.shutter},
                        {x.aperture, y.aperture},
                        {x.minFocal, y.minFocal},
                        {x.maxFocal, y.maxFocal},
                        {x.maxApertureAtMinFocal, y.maxApertureAtMinFocal},
                        {x.maxApertureAtMaxFocal, y.maxApertureAtMaxFocal},
                        {x.altitude, y.altitude}})
        QVERIFY(same(f, g));
    QCOMPARE(x.developmentDynamicRange, y.developmentDynamicRange);
    QCOMPARE(x.highlightTonePriority, y.highlightTonePriority);
    QCOMPARE(x.focal35, y.focal35);
    QCOMPARE(x.timestamp, y.timestamp);
    QCOMPARE(x.artist, y.artist);
    QCOMPARE(x.description, y.description);
    QCOMPARE(x.hasGps, y.hasGps);
    QVERIFY(std::memcmp(x.latitude, y.latitude, sizeof x.latitude) == 0);
    QVERIFY(std::memcmp(x.longitude, y.longitude, sizeof x.longitude) == 0);
    QCOMPARE(QList<char>({x.latitudeRef, x.longitudeRef, x.altitudeRef, x.gpsStatus}),
             QList<char>({y.latitudeRef, y.longitudeRef, y.altitudeRef, y.gpsStatus}));
    QVERIFY(std::memcmp(a.gains, b.gains, sizeof a.gains) == 0);
    QCOMPARE(QList<int>({a.cropLeft, a.cropTop, a.cropWidth, a.cropHeight}),
             QList<int>({b.cropLeft, b.cropTop, b.cropWidth, b.cropHeight}));
    QVERIFY(std::memcmp(a.cameraToWorking.data(), b.cameraToWorking.data(), sizeof a.cameraToWorking) == 0);
    QCOMPARE(a.hasCameraColour, b.hasCameraColour);
    QCOMPARE(QList<float>({a.balanceTemperature, a.balanceTint, a.asShotTemperature, a.asShotTint}),
             QList<float>({b.balanceTemperature, b.balanceTint, b.asShotTemperature, b.asShotTint}));
    QCOMPARE(a.distortion.model, b.distortion.model);
    QCOMPARE(a.distortion.k1, b.distortion.k1);
    QCOMPARE(a.distortion.k2, b.distortion.k2);
    QCOMPARE(a.distortion.k3, b.distortion.k3);
    QCOMPARE(a.distortion.k4, b.distortion.k4);
    QCOMPARE(a.distortion.radius, b.distortion.radius);
    QCOMPARE(a.distortion.scale, b.distortion.scale);
    QCOMPARE(a.distortion.samples, b.distortion.samples);
    QCOMPARE(a.distortion.sampleStep, b.distortion.sampleStep);
    // The sizes have to be compared before the loop: if they differ, QCOMPARE returns here and the
    // loop cannot index past the end of the second list.
    QCOMPARE(a.distortion.planes.size(), b.distortion.planes.size());
    for (size_t i = 0; i < a.distortion.planes.size(); ++i) {
        // Inside this loop x and y are warp planes and hide the two mosaics of the same names.
        const lens::WarpPlane &x = a.distortion.planes[i], &y = b.distortion.planes[i];
        QVERIFY(x.kr0 == y.kr0 && x.kr1 == y.kr1 && x.kr2 == y.kr2 && x.kr3 == y.kr3 && x.kt0 == y.kt0 &&
                x.kt1 == y.kt1);
    }
    QCOMPARE(a.distortion.centreX, b.distortion.centreX);
    QCOMPARE(a.distortion.centreY, b.distortion.centreY);
    QCOMPARE(a.distortion.source, b.distortion.source);
    QCOMPARE(a.vignetting.found, b.vignetting.found);
    QCOMPARE(a.vignetting.k1, b.vignetting.k1);
    QCOMPARE(a.vignetting.k2, b.vignetting.k2);
    QCOMPARE(a.vignetting.k3, b.vignetting.k3);
    QCOMPARE(a.vignetting.radiusScale, b.vignetting.radiusScale);
    QCOMPARE(a.vignetting.description, b.vignetting.description);
    QCOMPARE(a.lateralCa.red.a, b.lateralCa.red.a);
    QCOMPARE(a.lateralCa.red.b, b.lateralCa.red.b);
    QCOMPARE(a.lateralCa.blue.a, b.lateralCa.blue.a);
    QCOMPARE(a.lateralCa.blue.b, b.lateralCa.blue.b);
    QCOMPARE(a.lateralCa.redEdges, b.lateralCa.redEdges);
    QCOMPARE(a.lateralCa.blueEdges, b.lateralCa.blueEdges);
    QCOMPARE(a.lateralCa.measured, b.lateralCa.measured);
    QCOMPARE(QList<double>({a.noise[0].slope, a.noise[0].offset, a.noise[1].slope, a.noise[1].offset}),
             QList<double>({b.noise[0].slope, b.noise[0].offset, b.noise[1].slope, b.noise[1].offset}));
    QCOMPARE(a.aiDenoised, b.aiDenoised);
}

// Reads four bytes, most significant first: 00 00 00 14 gives 20. There is no range check, so the
// caller must make sure that at + 4 lies within the data.
quint32 be32(const QByteArray &b, qsizetype at)
{
    return qFromBigEndian<quint32>(b.constData() + at);
}

// The counterpart of be32, used to patch length and count fields: 65 becomes 00 00 00 41.
QByteArray beBytes(quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    return QByteArray(b, 4);
}

// The basic info of a codestream as libjxl itself reads it.
bool jxlInfo(const QByteArray &codestream, JxlBasicInfo &info)
{
    // Subscribing to the basic info alone makes the decoder stop as soon as the header is read,
    // before any pixels. The decoder reads the caller's bytes in place, so they must stay alive
    // until it is destroyed.
    JxlDecoder *dec = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO);
    JxlDecoderSetInput(dec, reinterpret_cast<const uint8_t *>(codestream.constData()),
                       size_t(codestream.size()));
    JxlDecoderCloseInput(dec);
    // The info is filled only if the header event arrives first. The result is kept in a variable
    // so that the decoder is destroyed on failure as well.
    const bool ok = JxlDecoderProcessInput(dec) == JXL_DEC_BASIC_INFO &&
                    JxlDecoderGetBasicInfo(dec, &info) == JXL_DEC_SUCCESS;
    JxlDecoderDestroy(dec);
    return ok;
}

// Where a stored array count stands in a metadata block: just before the
// 8-byte form of its first element.
qsizetype countOffset(const QByteArray &block, double firstElement)
{
    // Finds the first place where the element's big-endian bytes occur and steps back over the
    // 4-byte count: an element at 500 means a count at 496. The result is -1 when the bytes are
    // not found or leave no room for a count before them.
    char bytes[8];
    qToBigEndian(firstElement, bytes);
    const qsizetype at = block.indexOf(QByteArray(bytes, 8));
    return at < 4 ? -1 : at - 4;
}
} // namespace

// The tests share the picture file and the cache folder, and init does not clear that folder. A
// test therefore writes the preview it wants to read, or uses a picture name of its own where an
// older preview would disturb it. Keys are computed afresh in each test because one of them
// changes the picture's time.
class TestQuickPreview : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // The file holds 1000 filler bytes and no real raw data. The decoded pictures come from
    // fixturePicture, and this path supplies the file name and the key.
    QString picture_;

    // The key for default decode settings at preview size 1600. It changes with the picture's
    // modification time and is empty if the picture does not exist.
    QByteArray keyOf(const QString &path)
    {
        DecodeKey key;
        key.path = path;
        key.previewSize = 1600;
        return quickPreviewKey(key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        isolate(dir_);
        picture_ = dir_.filePath("DSCF0001.RAF");
        writeFile(picture_, QByteArray(1000, 'r'));
    }

    // Environment variables last for the whole process, so without this the values set by
    // distanceSetting would also affect the tests after it.
    void init()
    {
        qunsetenv("HALVEX_QP_DISTANCE");
        qunsetenv("HALVEX_QP_INTENSITY");
    }

    void namesKeepLetterCase()
    {
        const QString upper = dir_.filePath("IMG_1.NEF"), lower = dir_.filePath("img_1.nef");
        writeFile(upper, "same bytes");
        writeFile(lower, "same bytes");
        // Contents and modification times are made equal, so the letter case of the path is the
        // one thing left that can make the two keys differ.
        const QDateTime t = QDateTime::fromSecsSinceEpoch(1600000000);
        for (const QString &p : {upper, lower}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(t, QFileDevice::FileModificationTime));
        }
        QVERIFY(quickPreviewPath(upper) != quickPreviewPath(lower));
        QVERIFY(keptPreviewPath(upper) != keptPreviewPath(lower));
        QVERIFY(matchedColorPath(upper) != matchedColorPath(lower));
        QVERIFY(keyOf(upper) != keyOf(lower));

        const QString qp = quickPreviewPath(upper);
        QCOMPARE(qp, dir_.path() + "/data/QuickPreviews/" + QFileInfo(qp).completeBaseName() + ".hvxq");
        // The base name is 40 lower-case hex digits. The matched-colour file and the kept preview
        // of the same picture reuse it, so one picture's three files can be found from its path
        // alone.
        QVERIFY(QRegularExpression("^[0-9a-f]{40}$").match(QFileInfo(qp).completeBaseName()).hasMatch());
        // Cutting five characters removes ".hvxq"; the matched colour lies beside the quick
        // preview in the same folder.
        QCOMPARE(matchedColorPath(upper), qp.chopped(5) + ".match");
        QCOMPARE(QFileInfo(keptPreviewPath(upper)).completeBaseName(), QFileInfo(qp).completeBaseName());
        QVERIFY(keptPreviewPath(upper).startsWith(dir_.path() + "/data/Previews/"));
        // One picture named two ways (a redundant ./) shares its files.
        QCOMPARE(quickPreviewPath(dir_.path() + "/./IMG_1.NEF"), qp);
    }

    void keyFollowsFileAndSettings()
    {
        const QByteArray key = keyOf(picture_);
        // The key is 20 raw bytes, not hex text, and the file stores it in this form.
        QCOMPARE(key.size(), 20);
        QCOMPARE(keyOf(picture_), key);
        // A missing picture gives an empty key, which the writer and the reader both refuse.
        QVERIFY(keyOf(dir_.filePath("missing.RAF")).isEmpty());

        // The changes to k add up from here until it is reset below, so each check compares
        // against the state just before its own change.
        DecodeKey k;
        k.path = picture_;
        k.previewSize = 1600;
        k.noFilm = true; // the RAW Edit flag is not part of the key
        QCOMPARE(quickPreviewKey(k), key);
        k.filmic.fillHue = 10; // the fill hue counts only with a fill amount
        QCOMPARE(quickPreviewKey(k), key);
        k.filmic.fillAmount = 5;
        const QByteArray filled = quickPreviewKey(k);
        QVERIFY(filled != key);
        k.filmic.fillHue = 20;
        QVERIFY(quickPreviewKey(k) != filled);
        // Starting again from the defaults makes the colour noise the only difference from the
        // first key.
        k = DecodeKey();
        k.path = picture_;
        k.previewSize = 1600;
        k.colorNoise = 26;
        QVERIFY(quickPreviewKey(k) != key);

        // Touching the file without changing it makes a new key.
        QFile f(picture_);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        // Closing the file finishes the change of its time before the key is computed again.
        f.close();
        QVERIFY(keyOf(picture_) != key);
    }

    // The file consists of 8 tag bytes, the key length at 8, the 20-byte key at 12, the metadata
    // length m at 32, the metadata at 36, then width, height and codestream length at 36, 40 and
    // 44 + m, and the codestream from 48 + m. All integers are big-endian with 4 bytes.
    void fileLayoutAndRoundTrip()
    {
        const DecodedPicture picture = fixturePicture();
        const QByteArray key = keyOf(picture_);
        QVERIFY(writeQuickPreview(picture_, key, picture));
        QVERIFY(hasQuickPreview(picture_));
        QVERIFY(quickPreviewValid(picture_, key));

        const QByteArray file = readAll(quickPreviewPath(picture_));
        QCOMPARE(file.left(8), QByteArray("HVXQPV\x00\x01", 8));
        QCOMPARE(be32(file, 8), 20u);
        QCOMPARE(file.mid(12, 20), key);
        const quint32 m = be32(file, 32);
        // Fixed rows (floats as 8-byte doubles) plus texts and the two arrays.
        const RawMosaic &mo = picture.mosaic;
        // Only the characters are summed here; the 4-byte length before each text and the count
        // before each array are already part of the 857. The texts come to 126 bytes, so m is 857
        // + 126 + 40 + 96 + 160 = 1279.
        const size_t texts = mo.decoder.size() + mo.make.size() + mo.model.size() + mo.makerLook.size() +
                             mo.lensMake.size() + mo.lens.size() + mo.artist.size() + mo.description.size() +
                             picture.distortion.source.size() + picture.vignetting.description.size();
        // Last, the two calibrations of a dual-illuminant DNG: 20 floats.
        const int dual = 20 * 8;
        QCOMPARE(size_t(m), 857 + texts + 5 * 8 + 2 * 48 + dual);
        const QByteArray meta = file.mid(36, m);
        // Texts are stored as a 4-byte length followed by their characters, here 6 and "libraw".
        QCOMPARE(meta.left(10), QByteArray("\x00\x00\x00\x06libraw", 10));
        // The flag is the last byte before the calibrations, at 1279 - 160 - 1 = 1118.
        QCOMPARE(meta.mid(m - dual - 1, 1), QByteArray(1, 1)); // cleaned by AI noise removal
        QCOMPARE(be32(file, 36 + m), 64u);
        QCOMPARE(be32(file, 40 + m), 48u);
        const quint32 c = be32(file, 44 + m);
        QCOMPARE(qint64(48) + m + c, file.size()); // nothing after the codestream
        const QByteArray codestream = file.mid(48 + m);
        QCOMPARE(codestream.left(2), QByteArray("\xFF\x0A", 2)); // bare codestream, no container

        // Asking libjxl directly checks the stream independently of this program's reader: 32-bit
        // floats with 8 exponent bits, three colour channels and no alpha.
        JxlBasicInfo info;
        QVERIFY(jxlInfo(codestream, info));
        QCOMPARE(int(info.xsize), 64);
        QCOMPARE(int(info.ysize), 48);
        QCOMPARE(int(info.bits_per_sample), 32);
        QCOMPARE(int(info.exponent_bits_per_sample), 8);
        QCOMPARE(int(info.num_color_channels), 3);
        QCOMPARE(int(info.num_extra_channels), 0);
        // With the intensity variable unset the target is 10000.
        QCOMPARE(info.intensity_target, 10000.0f);
        // At the default distance the encoder is free to use its own colour space; lossless files
        // keep the original profile, as distanceSetting checks.
        QVERIFY(!info.uses_original_profile);

        // The empty table path is accepted because the fixture has no camera colour.
        const auto back = readQuickPreview(picture_, key, {});
        QVERIFY(back.has_value());
        compareFacts(picture, *back);
        QCOMPARE(back->width, 64);
        QCOMPARE(back->height, 48);
        QCOMPARE(back->channels, 4);
        QCOMPARE(back->pixels.size(), picture.pixels.size());
        // Close to lossless at distance 0.1 (alpha is not stored, and comes back 1).
        double worst = 0, sum = 0;
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            if (i % 4 == 3) {
                QCOMPARE(back->pixels[i], 1.0f);
                continue;
            }
            const double error = std::abs(double(back->pixels[i]) - picture.pixels[i]);
            // The division is valid because no colour value of the fixture is 0 or negative.
            worst = std::max(worst, error / picture.pixels[i]);
            sum += error;
        }
        QVERIFY2(worst < 0.25, qPrintable(QString::number(worst)));
        // Three of every four values are colours, so the factor 0.75 turns the value count into
        // the number of errors summed: 9216 of 12288 for 64 by 48 pixels.
        QVERIFY(sum / (picture.pixels.size() * 0.75) < 0.005);
    }

    // The self-test line: extremes taken together with 0, means over every
    // colour value, the relative error only over inputs above 0.01.
    void selfTestLine_data()
    {
        QTest::addColumn<std::vector<float>>("in");
        QTest::addColumn<std::vector<float>>("out");
        QTest::addColumn<long long>("bytes");
        QTest::addColumn<QByteArray>("line");
        // The input has three values per pixel and the output four, whose alpha is skipped. The
        // means are 3.255 / 6 and 3.25 / 6. The worst relative error is 0.5 against 0.4, which is
        // 0.2; 0.005 against 0 would be 1 but is too small to count. 5000 bytes round down to 4
        // KB.
        QTest::newRow("mixed") << std::vector<float>{1.0f, -0.5f, 0.25f, 2.0f, 0.005f, 0.5f}
                               << std::vector<float>{1.1f, -0.5f, 0.25f, 1, 2.0f, 0.0f, 0.4f, 1} << 5000LL
                               << QByteArray(
                                      "qp selftest: in max 2.000 min -0.5000 mean 0.54250 (1 below 0); out "
                                      "max 2.000 min -0.5000 mean 0.54167; worst relative 0.200; 4 KB\n");
        // The minimum prints as 0 although the smallest value is 0.5, because 0 takes part in the
        // extremes. 1023 bytes are still 0 KB.
        QTest::newRow("all above 0")
            << std::vector<float>{0.5f, 0.5f, 0.5f} << std::vector<float>{0.5f, 0.5f, 0.5f, 1} << 1023LL
            << QByteArray("qp selftest: in max 0.500 min 0.0000 mean 0.50000 (0 below 0); out "
                          "max 0.500 min 0.0000 mean 0.50000; worst relative 0.000; 0 KB\n");
    }
    void selfTestLine()
    {
        QFETCH(std::vector<float>, in);
        QFETCH(std::vector<float>, out);
        QFETCH(long long, bytes);
        QFETCH(QByteArray, line);
        // The output is passed as a bare pointer without a length, so it must hold four values for
        // every three of the input.
        QCOMPARE(quickPreviewSelfTestLine(in, out.data(), bytes), line);
    }

    void distanceSetting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("lossless");
        QTest::newRow("0") << "0" << true;
        QTest::newRow("negative") << "-1" << true;
        // Text that is not a number leads to lossless coding, and not back to the default
        // distance.
        QTest::newRow("not a number") << "abc" << true;
        QTest::newRow("0.5") << "0.5" << false;
    }
    void distanceSetting()
    {
        QFETCH(QString, value);
        QFETCH(bool, lossless);
        // The variables are set before the write because that is when they take effect; each row
        // changes them within the same process.
        qputenv("HALVEX_QP_DISTANCE", value.toUtf8());
        qputenv("HALVEX_QP_INTENSITY", "203");
        const DecodedPicture picture = fixturePicture(33, 17);
        const QByteArray key = keyOf(picture_);
        QVERIFY(writeQuickPreview(picture_, key, picture));
        const QByteArray file = readAll(quickPreviewPath(picture_));
        JxlBasicInfo info;
        // The codestream starts 48 bytes plus the metadata length into the file.
        QVERIFY(jxlInfo(file.mid(48 + be32(file, 32)), info));
        QCOMPARE(bool(info.uses_original_profile), lossless);
        QCOMPARE(info.intensity_target, 203.0f);
        const auto back = readQuickPreview(picture_, key, {});
        QVERIFY(back.has_value());
        // The whole buffer, alpha included, comes back bit-exact in the lossless rows, and at
        // distance 0.5 it must differ, which proves that the setting reached the encoder.
        QCOMPARE(back->pixels == picture.pixels, lossless);
    }

    void distanceBelowTheEncodersRange()
    {
        // libjxl may refuse distances between 0 and 0.1: the write then only fails.
        qputenv("HALVEX_QP_DISTANCE", "0.05");
        // A picture of its own is needed here: a preview left over from another test would make
        // hasQuickPreview true even if this write failed.
        const QString picture = dir_.filePath("fine.RAF");
        writeFile(picture, "raw");
        const QByteArray key = keyOf(picture);
        const bool written = writeQuickPreview(picture, key, fixturePicture(8, 8));
        QCOMPARE(hasQuickPreview(picture), written);
        QCOMPARE(readQuickPreview(picture, key, {}).has_value(), written);
    }

    void refusedPictures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("three channels") << 0;
        QTest::newRow("empty key") << 1;
        QTest::newRow("no width") << 2;
        QTest::newRow("short pixels") << 3;
        QTest::newRow("alpha 0.999") << 4;
        QTest::newRow("alpha NaN") << 5;
    }
    // As the cache folder is not cleared between rows, the final checks also show that no earlier
    // row has written a preview for this picture.
    void refusedPictures()
    {
        QFETCH(int, fault);
        const QString picture = dir_.filePath("refused.RAF");
        writeFile(picture, "raw");
        DecodedPicture p = fixturePicture(8, 8);
        QByteArray key = keyOf(picture);
        switch (fault) {
        case 0:
            p.channels = 3;
            break;
        case 1:
            key.clear();
            break;
        case 2:
            p.width = 0;
            break;
        case 3:
            p.pixels.pop_back();
            break;
        case 4:
            // Index 123 is the alpha of pixel 30. A single pixel that is not fully opaque is
            // enough to refuse the picture, since alpha cannot be stored.
            p.pixels[4 * 30 + 3] = 0.999f;
            break;
        case 5:
            // NaN fails every ordered comparison, so a check that merely looked for alpha below 1
            // would let it pass.
            p.pixels[3] = NAN;
            break;
        }
        QVERIFY(!writeQuickPreview(picture, key, p));
        QVERIFY(!hasQuickPreview(picture));
        // An empty key must be turned down by the reader and the quick test too, and not just by
        // the writer.
        QVERIFY(!readQuickPreview(picture, QByteArray(), {}).has_value());
        QVERIFY(!quickPreviewValid(picture, QByteArray()));
    }

    // The quick test looks at the tag and the key alone. It therefore says false for damage to the
    // tag, the key or the key length, and true for anything behind byte 32, which the full reader
    // has to catch.
    void damagedFiles_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<bool>("valid"); // what the quick test says
        QTest::newRow("magic") << 0 << false;
        QTest::newRow("one key byte") << 1 << false;
        QTest::newRow("cut after the key") << 2 << true;
        QTest::newRow("radial count 16777217") << 3 << true;
        QTest::newRow("warp count 65") << 4 << true;
        QTest::newRow("codestream of another width") << 5 << true;
        QTest::newRow("radial count beyond the block") << 6 << true;
        QTest::newRow("huge metadata length") << 7 << true;
        QTest::newRow("huge key length") << 8 << false;
        QTest::newRow("huge picture size") << 9 << true;
        QTest::newRow("codestream cut short") << 10 << true;
    }
    void damagedFiles()
    {
        QFETCH(int, damage);
        QFETCH(bool, valid);
        const DecodedPicture picture = fixturePicture(16, 12);
        const QByteArray key = keyOf(picture_);
        QVERIFY(writeQuickPreview(picture_, key, picture));
        const QString path = quickPreviewPath(picture_);
        QByteArray file = readAll(path);
        const quint32 m = be32(file, 32);
        const QByteArray meta = file.mid(36, m);
        // countOffset counts from the start of the metadata, so 36 turns its result into a
        // position in the file.
        const qsizetype radial = 36 + countOffset(meta, double(picture.distortion.samples[0]));
        const qsizetype warp = 36 + countOffset(meta, picture.distortion.planes[0].kr0);
        // If a count was not found, its position is 35 and this check stops the test before the
        // wrong bytes are patched.
        QVERIFY(radial > 36 && warp > radial);
        switch (damage) {
        case 0:
            file[3] = 'x';
            break;
        case 1:
            // Flips the lowest bit of the eighth key byte.
            file[12 + 7] = char(file[12 + 7] ^ 1);
            break;
        case 2:
            // 32 bytes are the tag, the key length and the key, so not even the metadata length is
            // left.
            file.truncate(32);
            break;
        case 3:
            // One more than 16777216, the largest radial count the reader accepts.
            file.replace(radial, 4, beBytes(16777217));
            break;
        case 4:
            // One more than the limit of 64 planes.
            file.replace(warp, 4, beBytes(65));
            break;
        case 5:
            // The header now says 17 while the codestream still says 16; the two must agree.
            file.replace(36 + m, 4, beBytes(17));
            break;
        case 6:
            // A count of 1000 is within the limit but needs 8000 bytes, far more than the metadata
            // block has.
            file.replace(radial, 4, beBytes(1000));
            break;
        case 7:
            file.replace(32, 4, beBytes(0x7FFFFFF0));
            break;
        case 8:
            file.replace(8, 4, beBytes(0x7FFFFFF0));
            break;
        case 9:
            // Four floats for each of 65535 * 65535 pixels would take about 69 GB, while the
            // codestream still describes 16 by 12.
            file.replace(36 + m, 4, beBytes(65535));
            file.replace(40 + m, 4, beBytes(65535));
            break;
        case 10:
            // The stored codestream length now exceeds what is left of the file by ten bytes.
            file.chop(10);
            break;
        }
        writeFile(path, file);
        QCOMPARE(quickPreviewValid(picture_, key), valid);
        QVERIFY(!readQuickPreview(picture_, key, {}).has_value());
        QVERIFY(QFile::exists(path)); // a damaged file stays until it is replaced
    }

    void everyCutIsIgnored()
    {
        const QByteArray key = keyOf(picture_);
        QVERIFY(writeQuickPreview(picture_, key, fixturePicture(8, 6)));
        const QString path = quickPreviewPath(picture_);
        const QByteArray whole = readAll(path);
        // Steps of 7 bytes keep the number of reads down and still place cuts in the header, the
        // key, the metadata and the codestream.
        for (qsizetype cut = 0; cut < whole.size(); cut += 7) {
            writeFile(path, whole.left(cut));
            QVERIFY2(!readQuickPreview(picture_, key, {}).has_value(), qPrintable(QString::number(cut)));
        }
        // Reading the restored file shows that the cuts caused the failures, and it leaves a good
        // preview behind.
        writeFile(path, whole);
        QVERIFY(readQuickPreview(picture_, key, {}).has_value());
    }

    // Tests the metadata block by itself, without a file or a codestream. The largest counts are
    // accepted and one more is refused; damagedFiles covers the same limits inside a whole file.
    void arrayCountsAtTheirLimits()
    {
        DecodedPicture p = fixturePicture(2, 2);
        p.distortion.planes.assign(64, lens::WarpPlane{1, 2, 3, 4, 5, 6});
        DecodedPicture back;
        QVERIFY(readQuickPreviewMeta(writeQuickPreviewMeta(p), back));
        QCOMPARE(back.distortion.planes.size(), size_t(64));

        // 16777216 samples of 8 bytes make a metadata block of about 128 MiB.
        p.distortion.samples.assign(16777216, 0.5f);
        // The same target is read into again, so the exact sizes below show that a read replaces
        // the arrays and does not append to them.
        QVERIFY(readQuickPreviewMeta(writeQuickPreviewMeta(p), back));
        QCOMPARE(back.distortion.samples.size(), size_t(16777216));
        QCOMPARE(back.distortion.samples.back(), 0.5f);

        p.distortion.samples.push_back(0.5f);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, readQuickPreviewMeta(writeQuickPreviewMeta(p), back));
    }

    // A picture marked as having camera colour can be read only if the given table has an entry
    // for its make and model. Another camera's table, a file that is not JSON and an empty path
    // each make the whole read fail, so no picture comes back without its colour.
    void cameraColourEntry()
    {
        DecodedPicture p = fixturePicture(8, 8);
        p.hasCameraColour = true;
        const QByteArray key = keyOf(picture_);
        QVERIFY(writeQuickPreview(picture_, key, p));
        const QString table = dir_.filePath("apple-colour.json");
        // The smallest useful grid: two temperatures by two tints, each with an identity matrix.
        // The make and model match those set by fixturePicture.
        writeFile(
            table,
            R"({"cameras": {"Fixture|X-Trans One": {"make": "Fixture", "model": "X-Trans One", "grid": {"temperatures": [3000, 6000], "tints": [0, 1], "transforms": [[[[1,0,0],[0,1,0],[0,0,1]], [[1,0,0],[0,1,0],[0,0,1]]], [[[1,0,0],[0,1,0],[0,0,1]], [[1,0,0],[0,1,0],[0,0,1]]]]}}}})");
        const QString other = dir_.filePath("other-colour.json");
        writeFile(
            other,
            R"({"cameras": {"Fixture|X-Trans Two": {"make": "Fixture", "model": "X-Trans Two", "grid": {"temperatures": [3000, 6000], "tints": [0, 1], "transforms": [[[[1,0,0],[0,1,0],[0,0,1]], [[1,0,0],[0,1,0],[0,0,1]]], [[[1,0,0],[0,1,0],[0,0,1]], [[1,0,0],[0,1,0],[0,0,1]]]]}}}})");
        const QString broken = dir_.filePath("broken-colour.json");
        writeFile(broken, "{ not json");

        const auto found = readQuickPreview(picture_, key, table.toStdString());
        QVERIFY(found.has_value());
        QVERIFY(found->cameraColour);
        QCOMPARE(found->cameraColour->model, std::string("X-Trans One"));
        QVERIFY(!readQuickPreview(picture_, key, other.toStdString()).has_value());
        QVERIFY(!readQuickPreview(picture_, key, broken.toStdString()).has_value());
        QVERIFY(!readQuickPreview(picture_, key, {}).has_value());
    }

    // Pruning removes the previews with the oldest modification time first, so a read has to renew
    // that time to keep a preview in use. The quick test leaves it alone, and merely checking a
    // preview does not prolong its life.
    void readingMakesItRecent()
    {
        const QByteArray key = keyOf(picture_);
        QVERIFY(writeQuickPreview(picture_, key, fixturePicture(8, 8)));
        const QString path = quickPreviewPath(picture_);
        {
            // The block closes the file before the preview code opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(
                f.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
        }
        QVERIFY(quickPreviewValid(picture_, key)); // the quick test reads only
        // The limit of 29 days leaves a day of margin around the 30 days set above.
        QVERIFY(QFileInfo(path).lastModified() < QDateTime::currentDateTime().addDays(-29));
        QVERIFY(readQuickPreview(picture_, key, {}).has_value());
        QVERIFY(QFileInfo(path).lastModified() > QDateTime::currentDateTime().addSecs(-60));
    }

    void failedWriteKeepsTheOlderFile()
    {
        const QByteArray key = keyOf(picture_);
        QVERIFY(writeQuickPreview(picture_, key, fixturePicture(8, 8)));
        const QByteArray before = readAll(quickPreviewPath(picture_));
        DecodedPicture translucent = fixturePicture(8, 8);
        // Index 7 is the alpha of the second pixel, so the writer refuses this picture and must
        // leave the older file byte for byte as it was.
        translucent.pixels[7] = 0.5f;
        QVERIFY(!writeQuickPreview(picture_, key, translucent));
        QCOMPARE(readAll(quickPreviewPath(picture_)), before);

        // A quick-preview folder that cannot be made (a file has its name).
        QVERIFY(QDir(quickPreviewFolder()).removeRecursively());
        writeFile(quickPreviewFolder(), "a file");
        QVERIFY(!writeQuickPreview(picture_, key, fixturePicture(8, 8)));
        // The blocking file has to go again, because init does not clear it and no later test
        // could create the folder.
        QVERIFY(QFile::remove(quickPreviewFolder()));
    }
};

// The tests need no window or display, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestQuickPreview)
#include "tst_quickpreview.moc"
