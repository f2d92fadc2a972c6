// Log curves, gamut matrices, display encodings, names and the log guess.
#include "motion/VideoColour.h"

#include <QtTest>

#include <cmath>

using namespace video;

// Checks the colour arithmetic for log footage: curves to linear light, gamut matrices, display
// encodings, the names shown for them and the guess of the log type from a clip's tags. The
// expected values are constants, formulas written out again here, or two functions that must agree
// with each other. Log types and input types are separate numberings; formatLogType and
// logTypeForLevels lead from the first to the second. The functions are called with plain values,
// so the tests depend on no order.
class TestVideoColour : public QObject {
    Q_OBJECT

private slots:
    void middleGreyOfEveryFormat()
    {
        for (const LogType type : allLogTypes()) {
            const QString text = QString::fromStdString(middleGreyText(type));
            // The text has two words, a kind and a number. The kind "code" means a 10-bit code to
            // be divided by 1023; otherwise the number is already the signal.
            const QStringList parts = text.split(' ');
            QCOMPARE(parts.size(), 2);
            const double value = parts[1].toDouble();
            const double signal = parts[0] == "code" ? value / 1023.0 : value;
            const double grey = logToLinear(formatLogType(type), signal);
            // The number in the text is rounded, so the grey may miss 0.18 by 0.001.
            QVERIFY2(std::abs(grey - 0.18) <= 0.001,
                     qPrintable(QStringLiteral("%1: %2").arg(text).arg(grey)));
        }
    }

    void videoLevelsReadCodesBack()
    {
        for (const double x : {0.0, 0.2, 0.45, 0.8, 1.0}) {
            // The same code seen as a share of the full range: x = 0.45 is code 458.2, which gives
            // 0.4479. Reading x at video levels and this value at full levels must give the same
            // light.
            const double a = (876.0 * x + 64.0) / 1023.0;
            for (const LogType type : allLogTypes()) {
                // Types that do not use code values have no such pair of readings.
                if (!usesCodeValues(type))
                    continue;
                QCOMPARE(logToLinear(logTypeForLevels(type, false), x),
                         logToLinear(logTypeForLevels(type, true), a));
            }
            // Input types 2 and 3 share one curve and differ in their gamut: type 3 has a matrix
            // and type 2 has none.
            QCOMPARE(logToLinear(2, x), logToLinear(3, x));
        }
    }

    void curveSegments()
    {
        // Signals below 0 are held at the curve's floor, so -0.3 gives the same light as 0.
        QCOMPARE(logToLinear(2, -0.3), -0.05641088);
        QCOMPARE(logToLinear(2, 0.0), -0.05641088);
        const double knee = 0.20855531595464202;
        // Exactly at the knee the exponential part already applies.
        QCOMPARE(logToLinear(2, knee), std::exp2((knee - 0.69336945) / 0.08550479) - 0.00964052);
        // N-Log's switch at 452/1023: exponential at it, cubic just below.
        QVERIFY(std::abs(logToLinear(0, 452.0 / 1023.0) - 0.32846) < 0.00001);
        // The two branches differ by 0.0003 at the switch, thirty times the tolerance, so the test
        // can tell which one was taken.
        QVERIFY(std::abs(logToLinear(0, std::nextafter(452.0 / 1023.0, 0.0)) - 0.32876) < 0.00001);
        // The straight part of this curve, scaled by 0.9: the result is about 0.0126.
        QCOMPARE(logToLinear(12, 0.15277891), (0.15277891 - 0.12512219) / 1.9754798 * 0.9);
        // An unknown input type hands the signal back unchanged.
        QCOMPARE(logToLinear(25, 0.7), 0.7);
    }

    void outOfRangeValues()
    {
        // Numbers outside the tables give an empty name or type 0, so callers need no range check
        // of their own.
        QCOMPARE(logDescription(25), std::string());
        QCOMPARE(logTypeName(11), std::string());
        QCOMPARE(formatLogType(11), 0);
        QCOMPARE(logTypeForLevels(11, false), 0);
        QCOMPARE(displayName(4), std::string());
        QCOMPARE(guessSourceName(3), std::string());
        QCOMPARE(chromaLayoutName(3), std::string());
        // 13 is a valid input type although 11 is no valid log type, as the two are numbered
        // separately.
        QCOMPARE(logDescription(13),
                 std::string("Canon Log 3, Cinema Gamut primaries, video levels ((code - 64) / 876)"));
        QCOMPARE(logTypeName(8), std::string("Sony S-Log3 \xc2\xb7 S-Gamut3.Cine"));
    }

    void gamutMatrices()
    {
        // These types have no gamut matrix, and the result tests false. It must be tested before
        // it is dereferenced.
        for (const InputType type : {0, 1, 2, 6, 7, 8, 9, 18, 19})
            QVERIFY(!logGamutMatrix(type));
        QVERIFY(logGamutMatrix(3));
        QCOMPARE(*logGamutMatrix(3), gamutMatrix(0));
        QCOMPARE(*logGamutMatrix(17), gamutMatrix(4));
        QCOMPARE(at(gamutMatrix(1), 0, 0), 1.0763521261512192);
        for (int i = 0; i < 5; ++i)
            for (int r = 0; r < 3; ++r) {
                const Matrix3Of<double> &m = gamutMatrix(i);
                // Rows that sum to 1 turn equal R, G and B into equal values again, so greys stay
                // grey.
                QVERIFY(std::abs(at(m, r, 0) + at(m, r, 1) + at(m, r, 2) - 1.0) < 0.00001);
            }
        // sRGB primaries give the published sRGB-to-XYZ matrix.
        const Matrix3Of<double> srgb =
            rgbToXyzMatrix({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329});
        // The constants carry four decimals, which is why the tolerance is 0.0002.
        const double published[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
        for (int i = 0; i < 9; ++i)
            QVERIFY(std::abs(at(srgb, i / 3, i % 3) - published[i]) < 0.0002);
        // Converting the BT.2020 primaries to BT.2020 must change nothing. Indices 0, 4 and 8 are
        // the diagonal, hence i % 4 == 0.
        const Matrix3Of<double> same = toBt2020Matrix({0.708, 0.292}, {0.17, 0.797}, {0.131, 0.046});
        for (int i = 0; i < 9; ++i)
            QVERIFY(std::abs(at(same, i / 3, i % 3) - (i % 4 == 0 ? 1.0 : 0.0)) < 1e-12);
    }

    void displayEncodings()
    {
        // The end of sRGB's straight part: 12.92 * 0.0031308 = 0.040449936.
        QVERIFY(std::abs(displayEncode(3, 0.0031308) - 0.040449936) < 1e-9);
        // Negative light is cut to 0, while the linear encoding below lets values above 1 through.
        QCOMPARE(displayEncode(0, -0.5), 0.0);
        QCOMPARE(displayEncode(2, 3.0), 3.0);
        QCOMPARE(displayEncode(1, 0.25), std::pow(0.25, 1.0 / 1.961));
        // An unknown encoding falls back to the 2.4 gamma.
        QCOMPARE(displayEncode(7, 0.25), std::pow(0.25, 1.0 / 2.4));
        QCOMPARE(displayEncode(3, 0.5), 1.055 * std::pow(0.5, 1.0 / 2.4) - 0.055);
        // sRGB, at index 3, reports a plain 2.2 although it is encoded in two parts. Index 4 lies
        // past the last encoding and shows the fallback.
        const double gammas[] = {2.4, 1.961, 1.0, 2.2, 2.4};
        for (int e = 0; e < 5; ++e)
            QCOMPARE(displayGamma(e), gammas[e]);
    }

    void codeValues()
    {
        const Rgb white{940, 940, 940};
        // At video levels code 940 is (940 - 64) / 876 = 1.0; at full levels it is 940 / 1023 =
        // 0.919.
        QCOMPARE(codeValuesToLinear(2, white, false)[0], logToLinear(2, 1.0));
        QCOMPARE(codeValuesToLinear(2, white, true)[0], logToLinear(2, 940.0 / 1023.0));
        // Log type 0 reads the code over 1023 at either setting, so the flag makes no difference.
        QCOMPARE(codeValuesToLinear(0, white, false)[1], logToLinear(0, 940.0 / 1023.0));
        QCOMPARE(codeValuesToLinear(0, white, true)[1], logToLinear(0, 940.0 / 1023.0));
        // S-Log3 takes its gamut matrix: a neutral stays neutral.
        const Rgb grey = codeValuesToLinear(8, {420, 420, 420}, true);
        // The matrix may leave a small rounding error between channels, so they are compared with
        // a tolerance.
        QVERIFY(std::abs(grey[0] - grey[2]) < 1e-6 && std::abs(grey[1] - 0.18) < 0.001);
    }

    void guess_data()
    {
        QTest::addColumn<QString>("colourTag");
        QTest::addColumn<bool>("pana");
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("gamma");
        QTest::addColumn<QString>("primaries");
        QTest::addColumn<int>("type");
        // 0 means that the clip's own colour tags decided, 1 that the camera did, and 2 that
        // nothing matched.
        QTest::addColumn<int>("source");
        QTest::newRow("nothing") << "" << false << ""
                                 << ""
                                 << ""
                                 << "" << 0 << 2;
        // The colour tag wins over the camera: a Sony make would otherwise give type 8.
        QTest::newRow("rec2020 tag") << "com.apple.rec2020.apple-log" << false << "Sony"
                                     << ""
                                     << ""
                                     << "" << 2 << 0;
        // The colour tag also wins over the gamma entry.
        QTest::newRow("wide gamut tag") << "com.apple.apple-wide-gamut.apple-log" << false << ""
                                        << ""
                                        << "s-log3"
                                        << "" << 3 << 0;
        // This tag is compared with its case, unlike the camera's make.
        QTest::newRow("tag case matters") << "COM.APPLE.REC2020.APPLE-LOG" << false << ""
                                          << ""
                                          << ""
                                          << "" << 0 << 2;
        QTest::newRow("s-log3-cine") << "" << false << ""
                                     << ""
                                     << "s-log3-cine"
                                     << "" << 8 << 0;
        // S-Log3 exists with two gamuts, so the primaries choose between 9 here and 8 in the next
        // row.
        QTest::newRow("S-Log3, S-Gamut3") << "" << false << ""
                                          << ""
                                          << "S-Log3"
                                          << "S-Gamut3-SLog3" << 9 << 0;
        QTest::newRow("S-Log3, Cine primaries") << "" << false << ""
                                                << ""
                                                << "S-Log3"
                                                << "S-Gamut3Cine-SLog3" << 8 << 0;
        // The make alone says nothing of the gamut, and the guess is then the Cine variant, 8.
        QTest::newRow("sony camera") << "" << false << "SONY"
                                     << "ILME-FX3"
                                     << ""
                                     << "" << 8 << 1;
        QTest::newRow("panasonic mark beats canon") << "" << true << "Canon"
                                                    << ""
                                                    << ""
                                                    << "" << 1 << 1;
        QTest::newRow("lumix") << "" << false << "LUMIX"
                               << ""
                               << ""
                               << "" << 1 << 1;
        // The model separates the two Fujifilm curves: X-H2S and GFX100 II give 5, and X-T4 gives
        // 4.
        QTest::newRow("fuji f-log2") << "" << false << "FUJIFILM"
                                     << "x-h2s"
                                     << ""
                                     << "" << 5 << 1;
        QTest::newRow("fuji f-log") << "" << false << "FUJIFILM"
                                    << "X-T4"
                                    << ""
                                    << "" << 4 << 1;
        QTest::newRow("fuji gfx") << "" << false << "Fujifilm"
                                  << "gfx100 ii"
                                  << ""
                                  << "" << 5 << 1;
        QTest::newRow("canon") << "" << false << "Canon"
                               << "EOS R5"
                               << ""
                               << "" << 7 << 1;
        QTest::newRow("insta360") << "" << false << "Insta360"
                                  << ""
                                  << ""
                                  << "" << 10 << 1;
        QTest::newRow("apple any case") << "" << false << "aPPle"
                                        << ""
                                        << ""
                                        << "" << 2 << 1;
        // The whole make must match, so the added "Inc." leaves the clip without a guess.
        QTest::newRow("apple inc") << "" << false << "Apple Inc."
                                   << ""
                                   << ""
                                   << "" << 0 << 2;
    }
    void guess()
    {
        QFETCH(QString, colourTag);
        QFETCH(bool, pana);
        QFETCH(QString, make);
        QFETCH(QString, model);
        QFETCH(QString, gamma);
        QFETCH(QString, primaries);
        QFETCH(int, type);
        QFETCH(int, source);
        ClipTags tags;
        tags.colourTag = colourTag.toStdString();
        tags.panasonicMark = pana;
        tags.make = make.toStdString();
        tags.model = model.toStdString();
        tags.gammaEquation = gamma.toStdString();
        tags.colourPrimaries = primaries.toStdString();
        const LogGuess g = guessLogType(tags);
        QCOMPARE(g.logType, type);
        QCOMPARE(g.source, source);
    }

    void latticeAsRgba()
    {
        LutLattice lattice;
        lattice.size = 2;
        // Two steps per axis give 8 points of three floats, numbered through so that each value
        // reveals its place.
        for (int i = 0; i < 24; ++i)
            lattice.colours.push_back(float(i));
        const std::vector<float> rgba = latticeRgba(lattice);
        QCOMPARE(rgba.size(), std::size_t(32));
        // Point 7 starts at 3 * 7 = 21 in the source and at 4 * 7 = 28 in the result, because each
        // point gains a fourth value, which is set to 1.
        QCOMPARE(rgba[4 * 7 + 0], 21.0f);
        QCOMPARE(rgba[4 * 7 + 2], 23.0f);
        QCOMPARE(rgba[4 * 7 + 3], 1.0f);
    }
};

QTEST_GUILESS_MAIN(TestVideoColour)
#include "tst_video_colour.moc"
