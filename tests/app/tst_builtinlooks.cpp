// The looks shipped beside the program, put on the sample chart and exported
// by the program itself: "Aerochrome" turns the chart's colours the way its
// false-colour infrared is described: red paint turns yellow, greens glow
// crimson-magenta as foliage does, skies stay a deep blue.

#include "../ProgramRun.h"
#include "../film/CieColour.h"
#include "library/Preset.h"
#include "library/PresetApply.h"
#include "recipe/RecipeJson.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The chart's place in the sample picture (1800 x 1200, as the sample generator lays it out).
constexpr int kSampleWidth = 1800, kPatch = 200, kGap = 24, kLeft = 100, kTop = 70;
constexpr int kBlueSky = 2, kGreen = 13, kRed = 14;

// Lab (D50) of the middle half of one patch, averaged in linear light.
cie::Lab patchLab(const QImage &image, int patch)
{
    const double s = double(image.width()) / kSampleWidth;
    const int x0 = int((kLeft + patch % 6 * (kPatch + kGap) + kPatch / 4) * s);
    const int y0 = int((kTop + patch / 6 * (kPatch + kGap) + kPatch / 4) * s);
    const int side = int(kPatch / 2 * s);
    cie::Vec3 sum{};
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x) {
            const QRgb p = image.pixel(x, y);
            sum[0] += cie::srgbToLinear(qRed(p) / 255.0);
            sum[1] += cie::srgbToLinear(qGreen(p) / 255.0);
            sum[2] += cie::srgbToLinear(qBlue(p) / 255.0);
        }
    for (double &v : sum)
        v /= double(side) * side;
    const cie::Mat3 toXyz = cie::multiply(cie::bradford(cie::kD65, cie::kD50), cie::kXyzFromSrgb);
    return cie::labOf(cie::apply(toXyz, sum), cie::kD50);
}

bool writeEdits(const QString &picture, const Look &look)
{
    Recipe recipe = look.recipe;
    recipe.grainEnabled = false;
    QFile file(picture + QStringLiteral(".halvex"));
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(QJsonObject{{"recipe", recipeToJson(recipe)}}).toJson()) > 0;
}

} // namespace

class BuiltInLooksTest : public QObject {
    Q_OBJECT
private slots:
    void aerochromeTurnsTheChart()
    {
        const QDir bin(QCoreApplication::applicationDirPath());
        const std::optional<presets::Preset> aerochrome =
            presets::readPresetFile(bin.filePath("presets/Slide film/Aerochrome.json"), "Slide film");
        QVERIFY2(aerochrome, "the built-in presets folder has no Aerochrome");
        QCOMPARE(aerochrome->look.recipe.infrared, 12);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir dir(root.path());
        // The same slide film without the infrared switch, to compare with.
        const Look infrared = presets::applyPresetToLook(*aerochrome, Look{});
        Look plain = infrared;
        plain.recipe.infrared = 0;
        for (const auto &[name, look] : {std::pair{"aerochrome", infrared}, std::pair{"plain", plain}}) {
            const QString picture = dir.filePath(QString::fromLatin1(name) + ".dng");
            QVERIFY(QFile::copy(bin.filePath("samples/colorchecker.dng"), picture));
            QVERIFY(writeEdits(picture, look));
        }
        const programrun::Finished run =
            programrun::run(root.path(), {"--export-batch", dir.filePath("out"),
                                          dir.filePath("aerochrome.dng"), dir.filePath("plain.dng")});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QImage got(dir.filePath("out/aerochrome.jpg")), before(dir.filePath("out/plain.jpg"));
        QVERIFY(!got.isNull() && !before.isNull());

        const auto text = [](const char *what, const cie::Lab &a, const cie::Lab &b) {
            return QStringLiteral("%1: (%2, %3, %4) from (%5, %6, %7)")
                .arg(QString::fromLatin1(what))
                .arg(a.L, 0, 'f', 1)
                .arg(a.a, 0, 'f', 1)
                .arg(a.b, 0, 'f', 1)
                .arg(b.L, 0, 'f', 1)
                .arg(b.a, 0, 'f', 1)
                .arg(b.b, 0, 'f', 1);
        };
        // Red paint turns yellow: its hue moves well round towards yellow.
        const cie::Lab red = patchLab(got, kRed), red0 = patchLab(before, kRed);
        QVERIFY2(cie::hue(red) > cie::hue(red0) + 20 && red.b > 0, qPrintable(text("red", red, red0)));
        // Anything green glows as foliage does: crimson-magenta.
        const cie::Lab green = patchLab(got, kGreen), green0 = patchLab(before, kGreen);
        QVERIFY2(green.a > 20 && green.b < 0 && green0.a < 0, qPrintable(text("green", green, green0)));
        // The sky stays a deep blue.
        const cie::Lab sky = patchLab(got, kBlueSky), sky0 = patchLab(before, kBlueSky);
        QVERIFY2(sky.b < -15, qPrintable(text("blue sky", sky, sky0)));
        qInfo("%s; %s; %s", qPrintable(text("red", red, red0)), qPrintable(text("green", green, green0)),
              qPrintable(text("blue sky", sky, sky0)));
    }
};

QTEST_GUILESS_MAIN(BuiltInLooksTest)
#include "tst_builtinlooks.moc"
