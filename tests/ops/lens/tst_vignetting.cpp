// Vignetting: the fit of the database's measurements to a picture, and the
// gains applied to its pixels, whole or span by span.

#include "ops/lens/LensDatabase.h"
#include "ops/lens/Vignetting.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using lens::LensDatabase;
using lens::LensQuery;
using lens::Vignetting;

namespace {

// A folder holding one lens whose calibration rows are `rows`, for one test.
std::string folderWith(QTemporaryDir &dir, const QByteArray &rows, const QByteArray &crop = "1")
{
    QFile file(dir.filePath(QStringLiteral("v.xml")));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("<lensdatabase><lens><maker>Maker</maker><model>Maker 50mm f/2 V</model><mount>M</mount>"
               "<cropfactor>" +
               crop + "</cropfactor><calibration>" + rows + "</calibration></lens></lensdatabase>");
    return dir.path().toStdString();
}

QByteArray row(double focal, double aperture, double distance, double k1)
{
    return QStringLiteral(
               R"(<vignetting model="pa" focal="%1" aperture="%2" distance="%3" k1="%4" k2="0" k3="0"/>)")
        .arg(focal)
        .arg(aperture)
        .arg(distance)
        .arg(k1)
        .toUtf8();
}

LensQuery query(float focal, float aperture)
{
    LensQuery q;
    q.lensName = "Maker 50mm f/2 V";
    q.focal = focal;
    q.aperture = aperture;
    return q;
}

} // namespace

class VignettingTest : public QObject {
    Q_OBJECT

private slots:
    // One row at 50 mm f/2.8, distance 1000: d = |4/2.8 - 4/N| alone.
    void apertureDistance_data()
    {
        QTest::addColumn<float>("aperture");
        QTest::addColumn<bool>("found");
        QTest::newRow("f/2.8 (d = 0)") << 2.8f << true;
        QTest::newRow("f/4 (d = 0.43)") << 4.0f << true;
        QTest::newRow("f/5.6 (d = 0.71)") << 5.6f << true;
        QTest::newRow("f/8 (d = 0.93)") << 8.0f << true;
        QTest::newRow("f/16 (d = 1.18)") << 16.0f << false;
    }
    void apertureDistance()
    {
        QFETCH(float, aperture);
        QFETCH(bool, found);
        QTemporaryDir dir;
        const std::string folder = folderWith(dir, row(50, 2.8, 1000, -0.25));
        const Vignetting v = LensDatabase::vignettingFor(query(50, aperture), folder);
        QCOMPARE(v.found, found);
        QCOMPARE(v.k1, found ? -0.25f : 0.0f);
    }

    // Two rows at the same aperture with k1 0 and 1: the fit's k1 is the
    // second row's share of the weights 1 / d^3.5, d the distance terms
    // 0.0099 (10), 0.0999 (1), 0.3999 (0.25) and 9.9999 (0); worked apart.
    void distanceTerms_data()
    {
        QTest::addColumn<double>("near");
        QTest::addColumn<double>("far");
        QTest::addColumn<double>("share");
        QTest::newRow("10 and 1") << 10.0 << 1.0 << 0.0003062745662;
        QTest::newRow("1 and 0.25") << 1.0 << 0.25 << 0.0077317610219;
        QTest::newRow("0.25 and 0") << 0.25 << 0.0 << 1.2789086973e-05;
    }
    void distanceTerms()
    {
        QFETCH(double, near);
        QFETCH(double, far);
        QFETCH(double, share);
        QTemporaryDir dir;
        const std::string folder = folderWith(dir, row(50, 2.8, near, 0) + row(50, 2.8, far, 1));
        const Vignetting v = LensDatabase::vignettingFor(query(50, 2.8f), folder);
        QVERIFY(v.found);
        QVERIFY2(std::fabs(v.k1 - share) < 1e-6 * std::max(1.0, share * 1e3),
                 qPrintable(QString::number(v.k1)));
    }

    // Rows at 24 and 70 mm: at 35 mm the focal terms are -0.239 and 0.761
    // (the 70 mm row's share 0.0171); at 100 mm the picture counts as 70 mm.
    void focalTerms()
    {
        QTemporaryDir dir;
        const std::string folder = folderWith(dir, row(24, 4, 1000, 0) + row(70, 4, 1000, 1));
        QVERIFY(std::fabs(LensDatabase::vignettingFor(query(35, 4), folder).k1 - 0.0171057863) < 1e-6);
        QVERIFY(std::fabs(LensDatabase::vignettingFor(query(100, 4), folder).k1 - 1.0) < 1e-6);
    }

    void radiusScale_data()
    {
        QTest::addColumn<QByteArray>("lensCrop");
        QTest::addColumn<float>("pictureCrop");
        QTest::addColumn<float>("scale");
        QTest::newRow("1.0 lens, 1.5 picture") << QByteArray("1.0") << 1.5f << 1.0f / 1.5f;
        QTest::newRow("1.5 and 1.5") << QByteArray("1.5") << 1.5f << 1.0f;
        QTest::newRow("1.51 and 1.5") << QByteArray("1.51") << 1.5f << 1.0f;
    }
    void radiusScale()
    {
        QFETCH(QByteArray, lensCrop);
        QFETCH(float, pictureCrop);
        QFETCH(float, scale);
        QTemporaryDir dir;
        const std::string folder = folderWith(dir, row(50, 2.8, 1000, -0.3), lensCrop);
        LensQuery q = query(50, 2.8f);
        q.cropFactor = pictureCrop;
        const Vignetting v = LensDatabase::vignettingFor(q, folder);
        QVERIFY(v.found);
        QVERIFY(qFuzzyCompare(v.radiusScale, scale));
    }

    void nothingToFit()
    {
        QTemporaryDir dir;
        const std::string folder = folderWith(dir, row(50, 2.8, 1000, -0.3));
        QVERIFY(!LensDatabase::vignettingFor(query(0, 2.8f), folder).found);
        QVERIFY(!LensDatabase::vignettingFor(query(50, 0), folder).found);
        LensQuery nameless = query(50, 2.8f);
        nameless.lensName.clear();
        QVERIFY(!LensDatabase::vignettingFor(nameless, folder).found);
        // Chosen as a profile: found by its exact name; with no row near enough, nothing.
        nameless.profile = "Maker 50mm f/2 V";
        const Vignetting v = LensDatabase::vignettingFor(nameless, folder);
        QVERIFY(v.found);
        QCOMPARE(v.description, std::string("Lensfun: Maker 50mm f/2 V at 50 mm f/2.8"));
        nameless.aperture = 22;
        QVERIFY(!LensDatabase::vignettingFor(nameless, folder).found);
    }

    // A 1 x 1 span of a 2 x 2 picture sits at r = 0.5 (R = 0.25), so k1 sets v.
    void gains_data()
    {
        QTest::addColumn<float>("k1");
        QTest::addColumn<double>("strength");
        QTest::addColumn<float>("gain");
        QTest::newRow("v = 0.5 doubles") << -2.0f << 1.0 << 2.0f;
        QTest::newRow("v = 0.1 is floored at 0.2") << -3.6f << 1.0 << 5.0f;
        QTest::newRow("strength 0.5, v = 0.5") << -2.0f << 0.5 << 1.5f;
        QTest::newRow("strength 2, v = 0.5") << -2.0f << 2.0 << 3.0f;
        QTest::newRow("v = 1 unchanged") << 0.0f << 1.0 << 1.0f;
        QTest::newRow("v above 1 unchanged") << 1.0f << 1.0 << 1.0f;
        QTest::newRow("strength 0 unchanged") << -2.0f << 0.0 << 1.0f;
    }
    void gains()
    {
        QFETCH(float, k1);
        QFETCH(double, strength);
        QFETCH(float, gain);
        Vignetting v;
        v.found = true;
        v.k1 = k1;
        float pixel[4] = {0.25f, -0.5f, 1.0f, 0.75f};
        lens::correctVignetting(pixel, 1, 1, v, strength, 0, 0, 2, 2);
        QCOMPARE(pixel[0], 0.25f * gain);
        QCOMPARE(pixel[1], -0.5f * gain);
        QCOMPARE(pixel[2], 1.0f * gain);
        QCOMPARE(pixel[3], 0.75f); // alpha
        v.found = false;
        lens::correctVignetting(pixel, 1, 1, v, 1.0, 0, 0, 2, 2);
        QCOMPARE(pixel[3], 0.75f);
    }

    // A span of one row, at column 100 and row 50, changes its pixels exactly
    // as the whole-picture call does.
    void spans()
    {
        const int W = 400, H = 300, spanWidth = 77;
        Vignetting v;
        v.found = true;
        v.k1 = -0.6f;
        v.k2 = 0.2f;
        v.k3 = -0.05f;
        v.radiusScale = 0.9f;
        std::vector<float> whole(size_t(W) * H * 4);
        for (size_t i = 0; i < whole.size(); ++i)
            whole[i] = float(i % 97) / 97.0f;
        std::vector<float> span(whole.begin() + (50 * W + 100) * 4,
                                whole.begin() + (50 * W + 100 + spanWidth) * 4);
        lens::correctVignetting(whole.data(), W, H, v, 1.0);
        lens::correctVignetting(span.data(), spanWidth, 1, v, 1.0, 100, 50, W, H);
        QVERIFY(std::equal(span.begin(), span.end(), whole.begin() + (50 * W + 100) * 4));
        // Rows and columns of 0 or less do nothing.
        lens::correctVignetting(span.data(), 0, 1, v, 1.0);
        lens::correctVignetting(span.data(), uint32_t(-3), 1, v, 1.0);
        lens::correctVignetting(span.data(), 4, 0, v, 1.0);
        QVERIFY(std::equal(span.begin(), span.end(), whole.begin() + (50 * W + 100) * 4));
    }
};

QTEST_MAIN(VignettingTest)
#include "tst_vignetting.moc"
