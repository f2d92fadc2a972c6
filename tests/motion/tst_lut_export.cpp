// The look's lookup table: the reduced recipe, the lattice through the film
// renderer, the .cube text and its safe write.
#include "FileSizeLimit.h"
#include "film/FilmPack.h"
#include "motion/LutExport.h"
#include "motion/VideoColour.h"
#include "platform/WorkerPool.h"
#include "shaders/graph/DeviceChoice.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The rows of a .cube text as floats, and its declared size.
std::vector<float> readCubeRows(const QByteArray &text, int *size)
{
    // Rows are flattened in file order, three floats each. size is written when a size line turns
    // up, so the caller sets a starting value.
    std::vector<float> values;
    for (const QByteArray &line : text.split('\n')) {
        // The keyword and its space take 12 characters, so mid(12) leaves just the number.
        if (line.startsWith("LUT_3D_SIZE "))
            *size = line.mid(12).toInt();
        // The text ends in a newline, so split() yields an empty last piece that must be caught
        // before line[0] is read. Data rows begin with a digit because written values are clamped
        // to 0..1; a row starting with a minus sign would be skipped.
        if (line.isEmpty() || !(line[0] >= '0' && line[0] <= '9'))
            continue;
        for (const QByteArray &v : line.split(' '))
            values.push_back(v.toFloat());
    }
    return values;
}

} // namespace

// The film pack is loaded once and shared; a test that renders builds its own LookRenderer on it,
// so no renderer state passes from one test to another.
class TestLutExport : public QObject {
    Q_OBJECT
    std::unique_ptr<FilmPack> pack;

private slots:
    void initTestCase()
    {
        // Qt Test runs this before the tests. The packs folder is looked up beside the test
        // program, not in the working directory.
        pack = std::make_unique<FilmPack>(QCoreApplication::applicationDirPath() + "/packs");
    }

    void cubeText()
    {
        LutLattice lattice;
        lattice.size = 2;
        lattice.inputType = 1;
        lattice.display = 0;
        // Size 2 means 2 x 2 x 2 = 8 points of three floats, 24 values. 1.5 and -0.2 lie outside
        // the range and must come out as 1 and 0; the final 0.125 shows that the last point is
        // written in its place.
        lattice.colours = {0.5f, 1.5f, -0.2f, 0.25f, 0, 1, 0, 0, 0, 0, 0, 0,
                           0,    0,    0,     0,     0, 0, 0, 0, 0, 0, 0, 0.125f};
        const QByteArray text = writeCubeLut(lattice, "Look", {}, true);
        const QByteArray want =
            "TITLE \"Look\"\n"
            "# Input: Nikon N-Log, BT.2020 primaries, video levels ((code - 64) / 876)\n"
            "# Output: Rec.709 primaries, BT.1886 (2.4 power) for a Rec.709 reference display\n"
            "LUT_3D_SIZE 2\n"
            "DOMAIN_MIN 0.0 0.0 0.0\n"
            "DOMAIN_MAX 1.0 1.0 1.0\n"
            "0.500000 1.000000 0.000000\n"
            "0.250000 0.000000 1.000000\n"
            "0.000000 0.000000 0.000000\n"
            "0.000000 0.000000 0.000000\n"
            "0.000000 0.000000 0.000000\n"
            "0.000000 0.000000 0.000000\n"
            "0.000000 0.000000 0.000000\n"
            "0.000000 0.000000 0.125000\n";
        QCOMPARE(text, want);
        // The two UTF-8 bytes of the accented letter are dropped in both texts. Quotes go from the
        // title, which is itself quoted, but stay in a comment line. With false as the last
        // argument the DOMAIN lines are left out.
        const QByteArray named =
            writeCubeLut(lattice, "Caf\xc3\xa9 \"noir\"", {"a \"quoted\" caf\xc3\xa9 line"}, false);
        QVERIFY(named.startsWith("TITLE \"Caf noir\"\n# a \"quoted\" caf line\n# Input: "));
        QVERIFY(!named.contains("DOMAIN"));
    }

    void reducedRecipe()
    {
        // A table maps one colour to another, so settings that depend on position, neighbouring
        // pixels or the whole frame have to go, while exposure and shadows must survive.
        Recipe r;
        r.autoGrade = true;
        r.grainEnabled = true;
        r.halationEnabled = true;
        r.couplersDiffusion = 0.8;
        r.effects = GlowLook{};
        r.masks.resize(2);
        r.frameGeometry.crop = NormalizedRect{0.1, 0.1, 0.5, 0.5};
        r.frameGeometry.quarterTurns = 1;
        r.geometryActive = true;
        r.outputColorSpace = "Display P3";
        r.exposureEV = 0.7;
        r.shadows = 12;
        const Recipe reduced = lutRecipe(r);
        QVERIFY(!reduced.autoGrade && !reduced.autoExposure && !reduced.grainEnabled &&
                !reduced.halationEnabled);
        QVERIFY(reduced.masks.empty() && !reduced.effects && !reduced.geometryActive);
        QVERIFY(reduced.frameGeometry.isDefault());
        QCOMPARE(reduced.couplersDiffusion, 0.0);
        QCOMPARE(reduced.outputColorSpace, std::string("sRGB"));
        QCOMPARE(reduced.exposureEV, 0.7);
        QCOMPARE(reduced.shadows, 12.0);
    }

    void latticeThroughTheFilm()
    {
        workers::setPoolSize(4);
        LookRenderer renderer(compute::makeExecutor(compute::Road::Cpu), *pack);
        Recipe look;
        look.autoExposure = false;
        LutLattice first, other, again;
        // Five steps per axis give 125 points, so 375 floats.
        renderLutLattice(renderer, first, look, 5, 0, 0);
        QCOMPARE(first.size, 5);
        QCOMPARE(first.colours.size(), std::size_t(5 * 5 * 5 * 3));
        for (const float v : first.colours)
            QVERIFY(std::isfinite(v) && v >= 0.0f);
        // Brighter input gives a brighter print along the grey axis.
        auto grey = [&](const LutLattice &l, int i) {
            // All three indices are i, so the point is the same whichever axis runs fastest. For i
            // = 1 it is point 31, and the + 1 picks green at index 94.
            return l.colours[std::size_t(3 * ((i * 5 + i) * 5 + i) + 1)];
        };
        QVERIFY(grey(first, 1) < grey(first, 2) && grey(first, 2) < grey(first, 3));
        // Another input type reads other light; going back reads the first again.
        renderLutLattice(renderer, other, look, 5, 14, 0);
        QCOMPARE(other.inputType, 14);
        QVERIFY(other.colours != first.colours);
        // The same renderer is used on purpose: nothing kept from input type 14 may leak into this
        // result, which must match exactly.
        renderLutLattice(renderer, again, look, 5, 0, 0);
        QCOMPARE(again.colours, first.colours);

        // What a table cannot carry changes nothing.
        Recipe busy = look;
        // busy starts as a copy of look, so any difference in the result could come only from the
        // settings added here.
        busy.grainEnabled = true;
        busy.halationEnabled = true;
        busy.autoGrade = true;
        busy.masks.resize(1);
        busy.frameGeometry.crop = NormalizedRect{0.2, 0.2, 0.3, 0.3};
        busy.geometryActive = true;
        LutLattice reduced;
        renderLutLattice(renderer, reduced, busy, 5, 0, 0);
        QCOMPARE(reduced.colours, first.colours);

        // The written table reads back as the lattice.
        const QByteArray text = writeCubeLut(first, "Look", {"comment"}, true);
        int size = 0;
        const std::vector<float> rows = readCubeRows(text, &size);
        QCOMPARE(size, 5);
        QCOMPARE(rows.size(), first.colours.size());
        // Six decimals round by at most 0.5e-6, for example 0.1234564 is written as 0.123456; the
        // extra 1e-7 allows for float precision. The lattice value is clamped first, as the writer
        // does.
        for (std::size_t i = 0; i < rows.size(); ++i)
            QVERIFY(std::abs(rows[i] - std::clamp(first.colours[i], 0.0f, 1.0f)) <= 0.5e-6f + 1e-7f);
    }

    void tooSmallALattice()
    {
        LookRenderer renderer(compute::makeExecutor(compute::Road::Cpu), *pack);
        LutLattice lattice;
        // 7 is a marker: a refused render must leave the caller's lattice as it was.
        lattice.size = 7;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, renderLutLattice(renderer, lattice, Recipe{}, 1, 0, 0));
        QCOMPARE(lattice.size, 7);
    }

    void savedThroughATemporaryFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("look.cube");
        saveCubeLut(path, "first\n");
        saveCubeLut(path, "second\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("second\n"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, saveCubeLut(dir.filePath("missing/look.cube"), "x\n"));
        // Hidden files are listed too, so a temporary file left behind by a save would show up
        // here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"look.cube"});

        // A table that no longer fits (the disk fills while it is written) is
        // refused and the older one stays, though the text went to the
        // file's buffer whole and only its final flush failed.
        {
            // The limit lives in this inner block, so it has ended before the file is read back.
            FileSizeLimit limit(4);
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, saveCubeLut(path, "third, cut short\n"));
        }
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("second\n"));
    }
};

// No window system is needed, but the application object is: initTestCase() asks it for the
// program's folder.
QTEST_GUILESS_MAIN(TestLutExport)
#include "tst_lut_export.moc"
