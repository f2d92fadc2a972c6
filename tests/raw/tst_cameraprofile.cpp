// DNG camera profiles: camera names, finding, reading and applying them, with
// Debian's real profiles and small synthetic ones.

#include "raw/CameraProfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// A little-endian profile file with the given tags (tag, type, values).
struct DcpBuilder {
    // Tags are written in the order they were added, without sorting by number. The helpers below
    // add the name tag 50936 after higher ones such as 50937, so these tests also need a reader
    // that accepts an unsorted directory.
    struct Tag {
        uint16_t tag, type;
        QByteArray data;
        uint32_t count;
    };
    std::vector<Tag> tags;
    QByteArray magic = "IIRC";

    // The low byte goes first, matching the "II" in the magic.
    static void put16(QByteArray &b, uint16_t v) { b.append(char(v & 0xff)).append(char(v >> 8)); }
    static void put32(QByteArray &b, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    }
    // Type 2 is text. The count takes in the closing zero, so a name of three letters has a count
    // of 4 and still fits inside its directory entry.
    void text(uint16_t tag, const QByteArray &s)
    {
        tags.push_back({tag, 2, s + '\0', uint32_t(s.size() + 1)});
    }
    void shorts(uint16_t tag, std::vector<uint16_t> v)
    {
        QByteArray b;
        for (uint16_t x : v)
            put16(b, x);
        tags.push_back({tag, 3, b, uint32_t(v.size())});
    }
    void longs(uint16_t tag, std::vector<uint32_t> v)
    {
        QByteArray b;
        for (uint32_t x : v)
            put32(b, x);
        tags.push_back({tag, 4, b, uint32_t(v.size())});
    }
    void floats(uint16_t tag, std::vector<float> v)
    {
        // The bits are copied unchanged, so NaN and infinity reach the file intact, which the
        // refusal tests depend on. For example, 1.0f is 0x3f800000 and is stored as 00 00 80 3f.
        QByteArray b;
        for (float x : v) {
            uint32_t bits;
            memcpy(&bits, &x, 4);
            put32(b, bits);
        }
        tags.push_back({tag, 11, b, uint32_t(v.size())});
    }
    // Values become fractions over 10000, so 0.7976 is stored as 7976/10000. The count is the
    // number of fractions, not of the 32-bit halves. NaN and infinity have no such form, so the
    // tests that need them use floats() instead.
    void srationals(uint16_t tag, std::vector<double> v)
    {
        QByteArray b;
        for (double x : v) {
            // Rounding keeps a product just below a whole number from losing one. The cast through
            // int32_t leaves a negative numerator in two's complement.
            put32(b, uint32_t(int32_t(std::lround(x * 10000))));
            put32(b, 10000);
        }
        tags.push_back({tag, 10, b, uint32_t(v.size())});
    }
    // Lays out the eight-byte header, the directory and then the larger values. The directory and
    // the values grow side by side, because an entry has to hold the offset of data that follows
    // the whole directory.
    QByteArray bytes() const
    {
        QByteArray out = magic;
        put32(out, 8);
        QByteArray dir, data;
        // Eight header bytes, two for the entry count, twelve an entry and four for the next
        // directory's offset. With six tags the values start at 8 + 2 + 72 + 4 = 86.
        const uint32_t dataStart = 8 + 2 + uint32_t(tags.size()) * 12 + 4;
        put16(dir, uint16_t(tags.size()));
        for (const Tag &t : tags) {
            put16(dir, t.tag);
            put16(dir, t.type);
            put32(dir, t.count);
            // TIFF keeps a value of up to four bytes in the entry itself, where larger ones have
            // their offset. The short 17 becomes 11 00 00 00; without the padding the following
            // entries would shift.
            if (t.data.size() <= 4) {
                dir.append(t.data + QByteArray(4 - t.data.size(), '\0'));
            } else {
                // The offset counts from the start of the file and has to be taken before the data
                // is appended. With six tags, a 12-byte value lands at 86 and the next one at 98.
                put32(dir, dataStart + uint32_t(data.size()));
                data.append(t.data);
            }
        }
        // A next-directory offset of zero ends the chain.
        put32(dir, 0);
        return out + dir + data;
    }
};

// A 2-hue, 2-saturation, 1-value map whose every entry scales the value.
std::vector<float> valueScaleMap(float scale)
{
    // Four entries of hue shift, saturation scale and value scale make 12 floats. Hue and
    // saturation stay neutral, so a change in brightness can be traced to the scale alone. The
    // divisions written beside it must be 2, 2, 1.
    std::vector<float> map;
    for (int i = 0; i < 4; ++i)
        map.insert(map.end(), {0.0f, 1.0f, scale});
    return map;
}

// The builder is taken by value, so adding the name leaves the caller's copy as it was. The name
// must equal the file name used later, because the test loads the profile by it.
QByteArray named(DcpBuilder b, const char *name)
{
    b.text(50936, name);
    return b.bytes();
}

// The fourth value, where there is one, gets the same level as the colours. The second pixel
// starts at index 3 with three channels and at index 4 with four, which is how the tests below
// reach an untouched neighbour.
DecodedPicture greyPicture(int channels, float level)
{
    DecodedPicture p;
    p.width = 3;
    p.height = 2;
    p.channels = channels;
    p.pixels.assign(size_t(3 * 2 * channels), level);
    return p;
}

} // namespace

// The folder m_root is shared by all the tests and keeps its files until the object goes. A new
// test that writes under "Maker Model" needs a profile name of its own, or it replaces another
// test's file.
class TestCameraProfile : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    // A QVERIFY that fails here returns from this helper and not from the calling test, which then
    // runs on without the file.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        // Opening for writing empties an existing file, so data rows may write the same path
        // again. The file is closed when this object goes out of scope, before the caller reads it
        // back.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Writes the profile under the camera "Maker Model", named by its file name.
    CameraProfile synthetic(const QString &name, DcpBuilder b)
    {
        // The name inside the file and the file name are kept the same, so the profile answers to
        // one name. It has to fit Latin-1.
        b.text(50936, name.toLatin1());
        writeFile(m_root.filePath("Camera/Maker Model/" + name + ".dcp"), b.bytes());
        return loadCameraProfile("Maker Model", name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The variable holds a colon-separated list and must be set before a test looks for
        // profiles. The leading folder does not exist, so the searches below also show that such a
        // folder is passed over.
        qputenv("HALVEX_CAMERA_PROFILES", ("/nonexistent:" + m_root.path()).toUtf8());
        QCOMPARE(cameraProfileFolders().first(), QString("/nonexistent"));
    }

    void cameraNames_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("key");
        QTest::newRow("make repeated in the model") << "Canon Canon EOS R5"
                                                    << "canoneosr5";
        QTest::newRow("corporation") << "NIKON CORPORATION NIKON Z 6"
                                     << "nikonz6";
        QTest::newRow("imaging corp.") << "OLYMPUS IMAGING CORP. E-M1"
                                       << "olympusem1";
        // This must give the same key as the camera string in the row above, so that a folder with
        // the short name can match a camera that reports the long one.
        QTest::newRow("folder name") << "Olympus E-M1"
                                     << "olympusem1";
        // The accented letter is kept while the capital is lowered, so reducing names to ASCII
        // letters would fail here.
        QTest::newRow("letters beyond ASCII") << "Léica Q2"
                                              << "léicaq2";
        QTest::newRow("empty") << ""
                               << "";
    }

    void cameraNames()
    {
        QFETCH(QString, camera);
        QFETCH(QString, key);
        QCOMPARE(normaliseCameraName(camera), key);
    }

    // Debian's real profiles in the searched layout, a duplicate name, a name
    // with bytes after its zero, and a file that is no profile.
    void listingAndLoading()
    {
        const QString real = "/usr/share/rawtherapee/dcpprofiles/Canon EOS 450D.dcp";
        // The test needs a file from another package, so it is skipped rather than failed where
        // that is not installed.
        if (!QFile::exists(real))
            QSKIP("rawtherapee-data is not installed");
        QFile source(real);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        // The same bytes go to three places. The copy here is listed as "Adobe Standard", after
        // its folder, while a.dcp and b.dcp share the name held in the file and must give a single
        // entry.
        writeFile(m_root.filePath("Adobe Standard/Canon EOS 450D Adobe Standard.dcp"), bytes);
        writeFile(m_root.filePath("Camera/Canon EOS 450D/b.dcp"), bytes);
        writeFile(m_root.filePath("Camera/Canon EOS 450D/a.dcp"), bytes);
        DcpBuilder vivid;
        // The length 20 is given because the constructor would otherwise stop at the inner zero: 5
        // letters, the zero and 14 more bytes. The reader has to end the name at that zero and
        // list "Vivid".
        vivid.text(50936, QByteArray("Vivid\0after the zero", 20));
        writeFile(m_root.filePath("Camera/Canon EOS 450D/c.dcp"), vivid.bytes());
        writeFile(m_root.filePath("Camera/Canon EOS 450D/junk.dcp"), "not a profile at all");
        // The expected name is read from the file, so the test does not depend on what the
        // installed package calls it.
        const QString name = DcpFile(real).text(50936);
        QVERIFY(!name.isEmpty());
        QCOMPARE(listCameraProfiles("Canon Canon EOS 450D"), (QStringList{"Adobe Standard", name, "Vivid"}));
        QVERIFY(listCameraProfiles("").isEmpty());

        const CameraProfile standard = loadCameraProfile("Canon Canon EOS 450D", "Adobe Standard");
        QVERIFY(standard.valid);
        QVERIFY(!standard.hueSatMap1.empty());
        // Three floats an entry: a map of 2 x 2 x 1 would need 12.
        QCOMPARE(size_t(standard.hueSatMap1.hueDivisions * standard.hueSatMap1.saturationDivisions *
                        standard.hueSatMap1.valueDivisions * 3),
                 standard.hueSatMap1.table.size());
        QVERIFY(standard.temperature1 > 0);
        // This profile has nothing but a name, so tables and matrices are not needed for it to be
        // valid.
        QVERIFY(loadCameraProfile("Canon Canon EOS 450D", "Vivid").valid);
        QVERIFY(!loadCameraProfile("Canon Canon EOS 450D", "Nonexistent").valid);
        QVERIFY(!loadCameraProfile("Other Camera", "Adobe Standard").valid);
    }

    void calibrationWeights_data()
    {
        QTest::addColumn<int>("illuminant2");
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<double>("scale");
        QTest::newRow("at the first light") << 21 << 2856.0 << 1.0;
        QTest::newRow("at the second light") << 21 << 6504.0 << 2.0;
        QTest::newRow("above the second light") << 21 << 9000.0 << 2.0;
        // The first map's weight is (1/4000 - 1/6504) / (1/2856 - 1/6504) = 0.49, which gives 0.49
        // x 1 + 0.51 x 2 = 1.51. Mixing by plain temperature would give about 1.31 and fail.
        QTest::newRow("4000 K") << 21 << 4000.0 << 1.51;
        // Zero has no inverse, so it has to end at the first light's map instead of giving an
        // infinite weight.
        QTest::newRow("kelvin 0") << 21 << 0.0 << 1.0;
        // With no temperature for the second light there is no weight to work out, and the first
        // map is used alone.
        QTest::newRow("second light of unknown temperature") << 0 << 4000.0 << 1.0;
    }

    // The two maps are mixed by the inverse-temperature weight of the picture's white.
    void calibrationWeights()
    {
        QFETCH(int, illuminant2);
        QFETCH(double, kelvin);
        QFETCH(double, scale);
        DcpBuilder b;
        b.shorts(50778, {17});
        b.shorts(50779, {uint16_t(illuminant2)});
        b.longs(50937, {2, 2, 1});
        // Scales of 1 and 2 make the measured factor equal to 2 minus the first map's weight, so
        // the picture shows the weight directly.
        b.floats(50938, valueScaleMap(1.0f));
        b.floats(50939, valueScaleMap(2.0f));
        const CameraProfile profile = synthetic(QString("weights-%1").arg(illuminant2), b);
        QVERIFY(profile.valid);
        QCOMPARE(profile.temperature1, 2856.0);
        // The level 0.4 stays below 1 even when doubled to 0.8.
        DecodedPicture picture = greyPicture(4, 0.4f);
        applyCameraProfile(profile, picture, kelvin, identityMatrix());
        QVERIFY2(std::fabs(picture.pixels[0] / 0.4f - scale) < 0.01,
                 qPrintable(QString::number(picture.pixels[0] / 0.4f)));
        QCOMPARE(picture.pixels[3], 0.4f); // the fourth value is left alone
    }

    // Forward matrices and the baseline exposure offset; three channels work,
    // two are left alone.
    void forwardMatricesAndChannels()
    {
        DcpBuilder b;
        // The rows add up to 0.9641, 1.0 and 0.8249, the XYZ of D50 white. Equal camera values
        // therefore stay grey, and a change of level can come from the exposure offset alone: 0.25
        // x 2^1 = 0.5.
        b.srationals(50964, {0.7976, 0.1352, 0.0313, 0.2880, 0.7119, 0.0001, 0.0, 0.0, 0.8249});
        b.srationals(51109, {1.0});
        const CameraProfile profile = synthetic("forward", b);
        QVERIFY(profile.hasForwardMatrices);
        // With one matrix in the file the second takes its values, so mixing the two gives the
        // same matrix at any temperature.
        QCOMPARE(profile.forwardMatrix2, profile.forwardMatrix1);
        DecodedPicture three = greyPicture(3, 0.25f);
        applyCameraProfile(profile, three, 5000, identityMatrix());
        // White stays white, doubled by the +1 EV offset.
        for (float v : three.pixels)
            QVERIFY2(std::fabs(v - 0.5f) < 0.002f, qPrintable(QString::number(v)));
        DecodedPicture two = greyPicture(2, 0.25f);
        applyCameraProfile(profile, two, 5000, identityMatrix());
        // Two channels over 3 x 2 pixels are 12 floats, compared exactly because the picture
        // should not have been touched.
        QCOMPARE(two.pixels, unset::Buffer<float>(12, 0.25f));
    }

    // Damaged files read as zeros or not at all; applying a profile without
    // tags only clips colours outside ProPhoto to zero.
    void damagedProfiles()
    {
        // The big-endian header is well formed, but its directory offset 0x7fffffff lies far
        // beyond the eight bytes. The file counts as valid and its tags read as empty. The length
        // is given because of the zero byte.
        QByteArray pastEnd("MM\0\x2a\x7f\xff\xff\xff", 8);
        writeFile(m_root.filePath("past-end.dcp"), pastEnd);
        QVERIFY(DcpFile(m_root.filePath("past-end.dcp")).valid());
        QVERIFY(DcpFile(m_root.filePath("past-end.dcp")).values(50936).empty());
        // Four bytes end before the directory offset, so this header is not accepted.
        writeFile(m_root.filePath("short.dcp"), "IIRC");
        QVERIFY(!DcpFile(m_root.filePath("short.dcp")).valid());

        // A count of 0xFFFFFFFF reads only what the file holds.
        DcpBuilder huge;
        huge.floats(50938, {1, 2, 3});
        QByteArray bytes = huge.bytes();
        // Position 14 is the count of the sole entry: 8 header bytes, 2 for the number of entries,
        // then 4 for tag and type. The file has 38 bytes, so at most 9 floats may come back.
        bytes.replace(8 + 2 + 4, 4, QByteArray("\xff\xff\xff\xff", 4));
        writeFile(m_root.filePath("huge.dcp"), bytes);
        QVERIFY(DcpFile(m_root.filePath("huge.dcp")).values(50938).size() <= size_t(bytes.size()) / 4);

        // A valid file without tags loads as a profile with nothing in it.
        writeFile(m_root.filePath("Camera/Maker Model/bare.dcp"), QByteArray("MMCR\x00\x00\x10\x00", 8));
        CameraProfile bare;
        bare.valid = true;
        DecodedPicture picture = greyPicture(4, 0.3f);
        picture.pixels[0] = -0.2f; // outside ProPhoto
        applyCameraProfile(bare, picture, 5000, identityMatrix());
        // The test asks that the negative value was raised, not where it ends up.
        QVERIFY(picture.pixels[0] > -0.2f);
        QVERIFY(std::fabs(picture.pixels[4] - 0.3f) < 1e-4f); // in-gamut grey unchanged
    }

    void refusedProfiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");

        // Divisions whose product wraps past 2^64 to match the 52 floats that
        // follow: read as such, every lookup lands far outside the table.
        DcpBuilder wraps;
        // With three floats an entry the size is 2 x 2^64 + 52, which leaves 52 in 64 bits.
        // Comparing that wrapped size with the table's length would therefore find a match, so the
        // divisions need a bound before they are multiplied.
        wraps.longs(50937, {3785993, 3528238, 920642});
        wraps.floats(50938, std::vector<float>(52, 1.0f));
        QTest::newRow("divisions overflow")
            << "wraps" << named(wraps, "wraps") << "has a table too large for any camera.";
        DcpBuilder huge;
        huge.longs(50981, {0xffffffff, 0xffffffff, 0xffffffff});
        huge.floats(50982, valueScaleMap(1.0f));
        QTest::newRow("look table divisions at the limit of LONG")
            << "huge" << named(huge, "huge") << "has a table too large for any camera.";

        // A well-formed 6x2x1 map whose hue shifts are NaN, with a look table
        // after it that the NaN hue would be looked up in.
        DcpBuilder nanHues;
        // Twelve entries fit the 6 x 2 x 1 divisions exactly, so the size is right and the refusal
        // has to come from the values.
        std::vector<float> map;
        for (int i = 0; i < 12; ++i)
            map.insert(map.end(), {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f});
        nanHues.longs(50937, {6, 2, 1});
        nanHues.floats(50938, map);
        nanHues.longs(50981, {2, 2, 1});
        nanHues.floats(50982, valueScaleMap(1.0f));
        QTest::newRow("NaN hue shifts")
            << "nan-hues" << named(nanHues, "nan-hues") << "holds a value that is not a number.";
        DcpBuilder infMatrix;
        infMatrix.floats(50964, {1, 0, 0, 0, std::numeric_limits<float>::infinity(), 0, 0, 0, 1});
        QTest::newRow("infinite forward matrix")
            << "inf-matrix" << named(infMatrix, "inf-matrix") << "holds a value that is not a number.";
        DcpBuilder nanOffset;
        nanOffset.floats(51109, {std::numeric_limits<float>::quiet_NaN()});
        QTest::newRow("NaN exposure offset")
            << "nan-offset" << named(nanOffset, "nan-offset") << "holds a value that is not a number.";
    }

    // Profiles no camera's software makes are refused with a message naming
    // the file, never read into a table that lookups leave.
    void refusedProfiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = m_root.filePath("Camera/Maker Model/" + name + ".dcp");
        writeFile(path, bytes);
        // Loading and applying are both inside the try, so a refusal from either is accepted. A
        // failed huge allocation throws std::bad_alloc, which is no runtime_error, and so does not
        // pass for a refusal.
        try {
            const CameraProfile profile = loadCameraProfile("Maker Model", name);
            DecodedPicture picture = greyPicture(4, 0.4f);
            applyCameraProfile(profile, picture, 5000, identityMatrix());
            QFAIL("the profile was read");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString(e.what()), "The camera profile " + path + " " + message);
        }
    }

    // Hues, saturations and values that are not finite (from pictures that
    // hold them, or scales that overflow) keep every index inside the table.
    void lookupsStayInTheirTable_data()
    {
        QTest::addColumn<float>("hue");
        QTest::addColumn<float>("saturation");
        QTest::addColumn<float>("value");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("NaN hue") << nan << 0.5f << 0.5f;
        QTest::newRow("infinite hue") << inf << 0.5f << 0.5f;
        QTest::newRow("below minus infinity") << -inf << 0.5f << 0.5f;
        // This one is finite, yet no int can hold it, and converting such a float to int is
        // undefined in C++. A check for NaN and infinity alone would let it through.
        QTest::newRow("huge hue") << 3e38f << 0.5f << 0.5f;
        QTest::newRow("NaN saturation") << 1.0f << nan << 0.5f;
        QTest::newRow("NaN value") << 1.0f << 0.5f << nan;
        QTest::newRow("infinite value") << 1.0f << 0.5f << inf;
    }

    void lookupsStayInTheirTable()
    {
        QFETCH(float, hue);
        QFETCH(float, saturation);
        QFETCH(float, value);
        for (const bool srgb : {false, true}) {
            HueSatMap map;
            map.hueDivisions = 6;
            map.saturationDivisions = 2;
            map.valueDivisions = 3;
            map.srgbValues = srgb;
            // 36 entries of three floats. Three value divisions bring the value axis into the
            // lookup, and both settings of srgbValues are tried with it.
            map.table.assign(6 * 2 * 3 * 3, 1.0f);
            float h = hue, s = saturation, v = value;
            HueSatMap::lookup(map, h, s, v); // ASan and UBSan see any stray index
        }
        CameraProfile profile;
        profile.valid = true;
        profile.lookTable.hueDivisions = 6;
        profile.lookTable.saturationDivisions = 2;
        profile.lookTable.valueDivisions = 1;
        profile.lookTable.table.assign(6 * 2 * 3, 1.0f);
        // The same table serves as map and look table, so a bad pixel has to pass through both
        // lookups.
        profile.hueSatMap1 = profile.lookTable;
        DecodedPicture picture = greyPicture(3, 0.4f);
        // Here the three numbers are plain channel values of the first pixel. Index 3 is the start
        // of the second pixel, a grey without saturation, so the table's hue shift of 1 cannot
        // show in it.
        picture.pixels[0] = hue;
        picture.pixels[1] = saturation;
        picture.pixels[2] = value;
        applyCameraProfile(profile, picture, 5000, identityMatrix());
        QVERIFY(std::isfinite(picture.pixels[3])); // the other pixels stay as they were
        QVERIFY(std::fabs(picture.pixels[3] - 0.4f) < 1e-4f);
    }

    // A map whose table does not hold the entries its divisions name is not
    // looked up.
    void inconsistentMapIsLeftOut()
    {
        CameraProfile profile;
        profile.valid = true;
        // The divisions name 2^30 entries while the table holds four. The profile is built by
        // hand, so applying it has to notice this without help from the loader.
        profile.hueSatMap1.hueDivisions = 1 << 20;
        profile.hueSatMap1.saturationDivisions = 1 << 10;
        profile.hueSatMap1.valueDivisions = 1;
        profile.hueSatMap1.table = valueScaleMap(2.0f);
        DecodedPicture picture = greyPicture(3, 0.4f);
        // Grey has no hue or saturation and could hit the first entry, inside the table. This
        // coloured pixel would reach further in. Had the map been used, the grey neighbour would
        // read 0.8 instead of 0.4.
        picture.pixels[0] = 0.1f;
        applyCameraProfile(profile, picture, 5000, identityMatrix());
        QVERIFY(std::fabs(picture.pixels[3] - 0.4f) < 1e-4f);
    }
};

// No window is needed, so the test also runs without a display.
QTEST_GUILESS_MAIN(TestCameraProfile)
#include "tst_cameraprofile.moc"
