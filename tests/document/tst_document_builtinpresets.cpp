// Every look shipped beside the program, put on the sample chart the way the
// window puts it on (the Document with the real render engine, its picture
// as the window shows it): each keeps the chart's greys in their order, is
// neither black nor washed out, and looks unlike every other look.

#include "IsolatedFolders.h"
#include "document/Document.h"
#include "library/PresetLibrary.h"
#include "platform/ComputeDevice.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <map>

namespace {

// The chart's place in the sample picture (1800 x 1200, as the sample
// generator lays it out): 24 patches of 200 px every 224 px from (100, 70);
// the bottom row holds the six greys, white first.
constexpr int kSampleWidth = 1800, kPatch = 200, kPitch = 224, kLeft = 100, kTop = 70;
constexpr int kWhite = 18, kBlack = 23;
// The window's picture, small enough for some fifty renders.
constexpr int kPreviewSize = 360;

using Patches = std::array<std::array<double, 3>, 24>;

// The mean colour of the middle half of every patch, in 8-bit levels: grain
// and halation's fringes average out, the look's tone and colour stay.
Patches patchesOf(const QImage &image)
{
    Patches out{};
    const double s = double(image.width()) / kSampleWidth;
    for (int patch = 0; patch < 24; ++patch) {
        const int x0 = int((kLeft + patch % 6 * kPitch + kPatch / 4) * s);
        const int y0 = int((kTop + patch / 6 * kPitch + kPatch / 4) * s);
        const int side = int(kPatch / 2 * s);
        std::array<double, 3> sum{};
        for (int y = y0; y < y0 + side; ++y)
            for (int x = x0; x < x0 + side; ++x) {
                const QRgb p = image.pixel(x, y);
                sum[0] += qRed(p);
                sum[1] += qGreen(p);
                sum[2] += qBlue(p);
            }
        for (int c = 0; c < 3; ++c)
            out[size_t(patch)][size_t(c)] = sum[size_t(c)] / (double(side) * side);
    }
    return out;
}

double luma(const std::array<double, 3> &c)
{
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

// How far apart two looks are, in levels: the root mean square over the
// patches of each patch's largest channel difference, so a look that moves
// a few patches far counts as well as one that moves all a little.
double distance(const Patches &a, const Patches &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d =
            std::max({std::abs(a[i][0] - b[i][0]), std::abs(a[i][1] - b[i][1]), std::abs(a[i][2] - b[i][2])});
        sum += d * d;
    }
    return std::sqrt(sum / double(a.size()));
}

QString greysText(const Patches &p)
{
    QStringList levels;
    for (int i = kWhite; i <= kBlack; ++i)
        levels << QString::number(luma(p[size_t(i)]), 'f', 0);
    return levels.join(QLatin1Char(' '));
}

} // namespace

class BuiltInPresetsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.path());
        compute::prepare();
        const QString source =
            QDir(QCoreApplication::applicationDirPath()).filePath("samples/colorchecker.dng");
        chart = QDir(dir.path()).filePath("colorchecker.dng");
        QVERIFY2(QFile::copy(source, chart), qPrintable(source));
    }

    void everyLookIsPlausibleAndItsOwn_data()
    {
        QTest::addColumn<QString>("name");
        const std::vector<presets::Preset> shipped = presets::PresetLibrary(makeAppData().presets).presets();
        QVERIFY(shipped.size() >= 50);
        for (const presets::Preset &p : shipped)
            QTest::newRow(qPrintable(p.name)) << p.name;
    }

    void everyLookIsPlausibleAndItsOwn()
    {
        QFETCH(QString, name);
        if (renders.empty())
            QVERIFY(renderAll());
        const Patches &look = renders.at(name);
        const QString seen =
            QStringLiteral("%1: greys %2 (plain %3)").arg(name, greysText(look), greysText(plain));

        // The greys in the plain render's order, white to black, with room
        // between them: no inverted, flattened or clipped scale.
        for (int i = kWhite; i < kBlack; ++i)
            QVERIFY2(luma(look[size_t(i)]) > luma(look[size_t(i + 1)]) + 4, qPrintable(seen));
        // Neither a black nor a white picture.
        QVERIFY2(luma(look[kWhite]) > 110, qPrintable(seen));
        QVERIFY2(luma(look[kBlack]) < 130, qPrintable(seen));
        QVERIFY2(luma(look[kWhite]) - luma(look[kBlack]) > 80, qPrintable(seen));

        // Unlike every other look.
        for (const auto &[other, patches] : renders) {
            if (other == name)
                continue;
            const double d = distance(look, patches);
            QVERIFY2(d > 3,
                     qPrintable(
                         QStringLiteral("%1 and %2 differ by %3 levels").arg(name, other).arg(d, 0, 'f', 2)));
        }
    }

    // Randomize "Everything" once drew Gold 200 on Crystal Archive with
    // Highlight protection at 15 % and a print 0.15 lighter, and the print
    // had no whites left. Up to the control's top, the pre-flash keeps the
    // paper white where the chart's lamp burns (the control shows 100 % for
    // a stored 0.3).
    void highlightProtectionKeepsAPaperWhite()
    {
        Document doc(makeAppData());
        doc.setPreviewSize(kPreviewSize, false);
        doc.open(chart);
        QVERIFY(settled(doc));
        doc.setNoFilm(false);
        QVERIFY(settled(doc));
        int unflashed = 0;
        for (const double flash : {0.0, 0.015, 0.045, 0.075, 0.3}) {
            Recipe r = doc.currentLook().recipe;
            r.filmStock = "kodak_gold_200";
            r.printStock = "fujifilm_crystal_archive_typeii";
            r.density = -0.15;
            r.preflashExposure = flash;
            QSignalSpy shown(&doc, &Document::imageChanged);
            doc.setRecipe(r);
            QVERIFY(shown.wait(120000));
            QVERIFY(settled(doc));
            const QImage image = doc.image().convertToFormat(QImage::Format_RGB32);
            int brightest = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    brightest = std::max(brightest, qGray(image.pixel(x, y)));
            if (flash == 0)
                unflashed = brightest;
            const QString seen = QStringLiteral("pre-flash %1: brightest %2, without %3")
                                     .arg(flash)
                                     .arg(brightest)
                                     .arg(unflashed);
            // Randomize's draws (up to 25 %) leave the whites as they were;
            // the control's top may just begin to tone them.
            QVERIFY2(brightest >= (flash <= 0.075 ? unflashed - 3 : 230), qPrintable(seen));
        }
    }

private:
    // Waits until the Document shows the render of its current look.
    static bool settled(Document &doc)
    {
        return QTest::qWaitFor(
                   [&] {
                       return (!doc.decodingNow() && !doc.renderBusy() && !doc.renderPending() &&
                               !doc.presetLoadingNow() && doc.shown() &&
                               doc.renderedNumber() == doc.shown()->loaded.number) ||
                              !doc.error().isEmpty();
                   },
                   120000) &&
               doc.error().isEmpty();
    }

    // Opens the chart and puts every shipped look on it in turn, each from
    // the look the chart opened with, as a click in the presets panel does.
    bool renderAll()
    {
        Document doc(makeAppData());
        doc.setPreviewSize(kPreviewSize, false);
        doc.open(chart);
        if (!settled(doc)) {
            qWarning("the chart did not open: %s", qPrintable(doc.error()));
            return false;
        }
        plain = patchesOf(doc.image());
        for (int i = kWhite; i < kBlack; ++i)
            if (!(luma(plain[size_t(i)]) > luma(plain[size_t(i + 1)]))) {
                qWarning("the plain render's greys are out of order: %s", qPrintable(greysText(plain)));
                return false;
            }
        const std::vector<presets::Preset> shipped = doc.presetList();
        for (const presets::Preset &p : shipped) {
            if (!p.builtIn)
                continue;
            doc.applyPreset(p);
            if (!settled(doc)) {
                qWarning("%s: %s", qPrintable(p.name), qPrintable(doc.error()));
                return false;
            }
            renders[p.name] = patchesOf(doc.image());
            doc.editHistory().undo();
            if (!settled(doc))
                return false;
        }
        return true;
    }

    QTemporaryDir dir;
    QString chart;
    Patches plain{};
    std::map<QString, Patches> renders;
};

QTEST_MAIN(BuiltInPresetsTest)
#include "tst_document_builtinpresets.moc"
