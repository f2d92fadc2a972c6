// Shot data and in-camera look from LibRaw's metadata, and the mosaic record.

#include "picture/RawMosaic.h"
#include "raw/libraw/ShotData.h"

#include <QTest>

#include <cstring>
#include <memory>

// Writes camera metadata straight into LibRaw's data structure, runs makerLookName on it and
// compares the fields it leaves in a RawMosaic, so no raw file is needed. The tests share one
// LibRaw object, which is reset before each test function and each table row; a test therefore
// sets only the fields it is about. The last test leaves LibRaw alone and checks the mosaic
// record's defaults, its copies and its sample-free version.
class TestShotData : public QObject {
    Q_OBJECT

    LibRawFile m_raw = makeLibRaw();

    // A reference to the live structure: what a test writes here is what makerLookName reads
    // through m_raw.
    libraw_data_t &data() { return m_raw->imgdata; }

private slots:
    void init()
    {
        // Clears what the previous row left behind, such as its make; the baseline exposure has to
        // be set after this.
        m_raw->recycle();
        // Stands for a file without a baseline exposure; absentFujiValues expects NaN from it.
        data().color.dng_levels.baseline_exposure = -999.0f;
    }

    void filmLooks_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<int>("filmMode");
        QTest::addColumn<QString>("look");
        QTest::newRow("Provia") << "Fujifilm" << 0x000 << "Provia/Standard";
        QTest::newRow("Astia 0x130") << "Fujifilm" << 0x130 << "Astia/Soft";
        QTest::newRow("Velvia 0x400") << "Fujifilm" << 0x400 << "Velvia/Vivid";
        QTest::newRow("Pro Neg. Hi") << "Fujifilm" << 0x501 << "Pro Neg. Hi";
        QTest::newRow("Classic Chrome") << "Fujifilm" << 0x600 << "Classic Chrome";
        QTest::newRow("Nostalgic Neg.") << "Fujifilm" << 0xA00 << "Nostalgic Neg.";
        QTest::newRow("Reala Ace") << "Fujifilm" << 0xB00 << "Reala Ace";
        // Lies between the codes 0x000 and 0x130: a code must match exactly, not fall back to the
        // nearest lower entry.
        QTest::newRow("between entries") << "Fujifilm" << 0x101 << "";
        // 0x600 names a look for Fujifilm, but under another make the same number must give none.
        QTest::newRow("other make") << "Canon" << 0x600 << "";
    }

    void filmLooks()
    {
        QFETCH(QString, make);
        QFETCH(int, filmMode);
        QFETCH(QString, look);
        std::strcpy(data().idata.make, make.toLatin1().constData());
        data().makernotes.fuji.FilmMode = ushort(filmMode);
        // Both makers' notes are filled in for every row, so each branch below also proves that
        // the other maker's values are ignored.
        data().makernotes.fuji.ExpoMidPointShift = 0.5f;
        data().makernotes.fuji.DevelopmentDynamicRange = 200;
        data().makernotes.canon.HighlightTonePriority = 2;
        RawMosaic m;
        makerLookName(*m_raw, m);
        QCOMPARE(QString::fromStdString(m.makerLook), look);
        if (make == "Fujifilm") {
            QCOMPARE(m.exposureMidpointShift, 0.5f);
            QCOMPARE(m.developmentDynamicRange, 200);
            QCOMPARE(m.highlightTonePriority, -1);
        } else {
            // NaN marks an absent value and never equals itself, hence isnan instead of QCOMPARE.
            QVERIFY(std::isnan(m.exposureMidpointShift));
            QCOMPARE(m.developmentDynamicRange, -1);
            QCOMPARE(m.highlightTonePriority, 2);
        }
    }

    void absentFujiValues()
    {
        std::strcpy(data().idata.make, "Fujifilm");
        // Both numbers are outside what counts as a real setting and must read as absent, even
        // though the make is right.
        data().makernotes.fuji.ExpoMidPointShift = 150.0f;
        data().makernotes.fuji.DevelopmentDynamicRange = 65535;
        RawMosaic m;
        makerLookName(*m_raw, m);
        QVERIFY(std::isnan(m.exposureMidpointShift));
        QCOMPARE(m.developmentDynamicRange, -1);
        QVERIFY(std::isnan(m.baselineExposure));
    }

    void orientation_data()
    {
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("orientation");
        // LibRaw's flip is a set of bits: 1 mirrors left to right, 2 top to bottom, 4 swaps the
        // axes. The expected value is the TIFF orientation; flip 3 = 1 + 2 mirrors both ways,
        // which is half a turn, orientation 3.
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("1 (mirrored left to right)") << 1 << 2;
        QTest::newRow("2 (mirrored top to bottom)") << 2 << 4;
        QTest::newRow("4 (mirrored across the diagonal)") << 4 << 5;
        QTest::newRow("7 (mirrored across the other diagonal)") << 7 << 7;
        QTest::newRow("5") << 5 << 8;
        QTest::newRow("6") << 6 << 6;
    }

    void orientation()
    {
        QFETCH(int, flip);
        QFETCH(int, orientation);
        data().sizes.flip = flip;
        RawMosaic m;
        makerLookName(*m_raw, m);
        QCOMPARE(m.orientation, orientation);
    }

    // A camera that kept no white of its own (LibRaw's red multiplier -1):
    // the as-shot white is the mean of the picture area's 8 x 8 blocks less
    // black, leaving out every block that holds a clipped photosite; with a
    // white of its own, the road's white stays.
    void whiteOfThePicture()
    {
        RawMosaic m;
        m.width = 20;
        m.height = 10;
        // Left, top, width, height: the blocks span columns 2 to 9 and 10 to 17, both in rows 1 to
        // 8.
        m.crop[0] = 2, m.crop[1] = 1, m.crop[2] = 16, m.crop[3] = 8; // two blocks
        m.patternSize = 2;
        m.pattern[0][0] = 0, m.pattern[0][1] = 1, m.pattern[1][0] = 1, m.pattern[1][1] = 2;
        for (auto &row : m.black)
            for (float &b : row)
                b = 64;
        m.white = 4095;
        m.samples.assign(size_t(m.width) * size_t(m.height), 0);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                const int c = m.pattern[y % 2][x % 2];
                // Column 10 is where the second block starts. Its equal level in all colours would
                // pull the result towards grey if it were counted.
                const bool right = x >= 10;
                m.samples[size_t(y * m.width + x)] =
                    uint16_t(64 + (right ? 900 : (c == 0 ? 300 : c == 1 ? 200 : 50)));
            }
        // 4090 is still below the white of 4095, so a photosite must count as clipped slightly
        // before it reaches white.
        m.samples[size_t(5 * m.width + 15)] = 4090; // clips the right block
        m.samples[0] = 4095;                        // outside the picture area
        data().color.cam_mul[0] = -1.0f;
        makerLookName(*m_raw, m);
        // Less black, the left block averages 300, 200 and 50; divided by green's 200 that is 1.5,
        // 1 and 0.25. With the right block included, red would be 600 / 550, about 1.09.
        QCOMPARE(m.asShotNeutral[0], 1.5f);
        QCOMPARE(m.asShotNeutral[1], 1.0f);
        QCOMPARE(m.asShotNeutral[2], 0.25f);

        RawMosaic own = m;
        // Differs from the 1.5 these samples yield, so a recomputed white would show.
        own.asShotNeutral[0] = 0.7f;
        data().color.cam_mul[0] = 2.0f;
        makerLookName(*m_raw, own);
        QCOMPARE(own.asShotNeutral[0], 0.7f);
    }

    void lensTimeAndPlace()
    {
        // The padding at the end must go, while the double space inside the name stays.
        std::strcpy(data().lens.Lens, "XF 35mm  F1.4 R   ");
        std::strcpy(data().other.artist, "A. Person ");
        data().other.focal_len = 35.0f;
        data().lens.FocalLengthIn35mmFormat = 53;
        data().other.timestamp = 1777900000;
        data().color.dng_levels.baseline_exposure = 0.5f;
        data().other.parsed_gps.gpsparsed = 1;
        data().other.parsed_gps.latitude[0] = 52;
        data().other.parsed_gps.latref = 'N';
        RawMosaic m;
        makerLookName(*m_raw, m);
        QCOMPARE(QString::fromStdString(m.lens), QString("XF 35mm  F1.4 R"));
        QCOMPARE(QString::fromStdString(m.artist), QString("A. Person"));
        // The crop factor is the 35 mm equivalent over the real focal length: 53 / 35, about 1.51.
        QVERIFY(std::fabs(m.cropFactor - 53.0f / 35.0f) < 1e-6f);
        QCOMPARE(m.focal35, 53);
        QCOMPARE(m.timestamp, int64_t(1777900000));
        QCOMPARE(m.baselineExposure, 0.5f);
        QVERIFY(m.hasGps);
        QCOMPARE(m.latitude[0], 52.0f);
        QCOMPARE(m.latitudeRef, 'N');
    }

    void mosaicRecord()
    {
        // An untouched record describes an upright RGGB picture with neutral colour; NaN and -1
        // mean that the camera gave no value.
        const RawMosaic fresh;
        QCOMPARE(fresh.pattern[0][0], 0);
        QCOMPARE(fresh.pattern[0][1], 1);
        QCOMPARE(fresh.pattern[1][0], 1);
        QCOMPARE(fresh.pattern[1][1], 2);
        QCOMPARE(fresh.cameraMatrix, identityMatrix());
        QCOMPARE(fresh.asShotNeutral[2], 1.0f);
        QCOMPARE(fresh.orientation, 1);
        QVERIFY(std::isnan(fresh.exposureMidpointShift) && std::isnan(fresh.baselineExposure));
        QCOMPARE(fresh.developmentDynamicRange, -1);
        QCOMPARE(fresh.highlightTonePriority, -1);

        RawMosaic m;
        m.samples = {1, 2, 3};
        m.linear = {0.5f};
        m.make = "Maker";
        // Unlike the default of 2, so that a copy which fell back to the defaults would be
        // noticed.
        m.pattern[1][1] = 0;
        m.black[1][0] = 7;
        m.iso = 400;
        m.latitudeRef = 'S';
        const RawMosaic copy = m;
        QCOMPARE(copy.samples, m.samples);
        QCOMPARE(copy.linear, m.linear);
        // Drops both pixel buffers, samples and linear, but must keep the metadata, including the
        // pattern and black arrays.
        const RawMosaic info = m.withoutSamples();
        QVERIFY(info.samples.empty() && info.linear.empty());
        QCOMPARE(QString::fromStdString(info.make), QString("Maker"));
        QCOMPARE(info.pattern[1][1], 0);
        QCOMPARE(info.black[1][0], 7.0f);
        QCOMPARE(info.iso, 400.0f);
        QCOMPARE(info.latitudeRef, 'S');
    }
};

QTEST_GUILESS_MAIN(TestShotData)
#include "tst_shotdata.moc"
