// Black and white printed as bright as colour: the sample chart through the
// black-and-white film, on its own fibre paper and on a colour paper, exported
// by the program itself, keeps the greys of the default colour negative on its
// paper. The fibre paper's flat dye and the film's fog once printed the middle
// greys a stop and more darker.

#include "../ProgramRun.h"
#include "../film/CieColour.h"
#include "film/FilmPack.h"
#include "film/FilmSwitch.h"
#include "recipe/RecipeJson.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace bwprint {

// The chart's place in the sample picture (1800 x 1200, as the sample generator lays it out).
constexpr int kSampleWidth = 1800, kPatch = 200, kGap = 24, kLeft = 100, kTop = 70;
// The neutral row from the light grey to the dark grey (white and black sit
// where the paper's white and black hold every print alike).
constexpr int kGreys[] = {19, 20, 21, 22};

// Mean relative luminance of the middle half of one patch, in linear light.
double patchLuminance(const QImage &image, int patch)
{
    const double s = double(image.width()) / kSampleWidth;
    const int x0 = int((kLeft + patch % 6 * (kPatch + kGap) + kPatch / 4) * s);
    const int y0 = int((kTop + patch / 6 * (kPatch + kGap) + kPatch / 4) * s);
    const int side = int(kPatch / 2 * s);
    double sum = 0;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x) {
            const QRgb p = image.pixel(x, y);
            sum += 0.2126 * cie::srgbToLinear(qRed(p) / 255.0) +
                   0.7152 * cie::srgbToLinear(qGreen(p) / 255.0) +
                   0.0722 * cie::srgbToLinear(qBlue(p) / 255.0);
        }
    return sum / (double(side) * side);
}

bool writeEdits(const QString &picture, Recipe recipe)
{
    recipe.grainEnabled = false;
    QFile file(picture + QStringLiteral(".halvex"));
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(QJsonObject{{"recipe", recipeToJson(recipe)}}).toJson()) > 0;
}

} // namespace bwprint

class BlackAndWhitePrintTest : public QObject {
    Q_OBJECT
private slots:
    void greysKeepTheColourPrintsBrightness()
    {
        using namespace bwprint;
        const QDir bin(QCoreApplication::applicationDirPath());
        FilmPack pack(bin.filePath("packs"));
        const Recipe colour;
        QCOMPARE(QString::fromStdString(colour.filmStock), QStringLiteral("kodak_portra_400"));
        QCOMPARE(QString::fromStdString(colour.printStock), QStringLiteral("kodak_portra_endura"));
        // Chosen as the film panel chooses it: the switch takes the film's own paper and grade.
        const Recipe fibre = withFilmStock(colour, QStringLiteral("bw_pan_400"), pack);
        QCOMPARE(QString::fromStdString(fibre.printStock), QStringLiteral("bw_fibre_paper"));
        Recipe endura = fibre;
        endura.printStock = "kodak_portra_endura";

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir dir(root.path());
        const std::pair<const char *, Recipe> prints[] = {
            {"colour", colour}, {"fibre", fibre}, {"endura", endura}};
        QStringList args{"--export-batch", dir.filePath("out")};
        for (const auto &[name, recipe] : prints) {
            const QString picture = dir.filePath(QString::fromLatin1(name) + ".dng");
            QVERIFY(QFile::copy(bin.filePath("samples/colorchecker.dng"), picture));
            QVERIFY(writeEdits(picture, recipe));
            args << picture;
        }
        const programrun::Finished run = programrun::run(root.path(), args);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QImage reference(dir.filePath("out/colour.jpg"));
        QVERIFY(!reference.isNull());

        for (const char *name : {"fibre", "endura"}) {
            const QImage got(dir.filePath(QStringLiteral("out/%1.jpg").arg(QString::fromLatin1(name))));
            QVERIFY(!got.isNull());
            QString stops;
            bool close = true;
            for (int patch : kGreys) {
                const double off = std::log2(patchLuminance(got, patch) / patchLuminance(reference, patch));
                stops += QStringLiteral(" %1").arg(off, 0, 'f', 2);
                close = close && std::abs(off) < 0.5;
            }
            // Within half a stop of the colour print, grey by grey.
            QVERIFY2(close, qPrintable(QStringLiteral("Pan 400 on %1, stops from the colour print:%2")
                                           .arg(QString::fromLatin1(name), stops)));
            qInfo("Pan 400 on %s, stops from the colour print:%s", name, qPrintable(stops));
        }
    }
};

QTEST_GUILESS_MAIN(BlackAndWhitePrintTest)
#include "tst_blackandwhiteprint.moc"
