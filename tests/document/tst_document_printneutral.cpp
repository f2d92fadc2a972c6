// The print-neutral picker on the scripted engine, whose print colour is a
// chosen function of the enlarger's filters: it steers the filters to the
// neutral point and makes one step, and stops as it should on the spots and
// prints it cannot balance.

#include "DocumentRig.h"
#include "IsolatedFolders.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

namespace {

// A grey print whose green falls with magenta and whose blue falls with
// yellow, neutral at the given filters.
std::function<QRgb(const Recipe &)> castModel(double neutralY, double neutralM)
{
    return [=](const Recipe &r) {
        const auto level = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
        return qRgb(140, level(140 - 2.0 * (r.filterShiftM - neutralM)),
                    level(140 - 2.5 * (r.filterShiftY - neutralY)));
    };
}

// A print of L* 60 whose b* grows with yellow and a* with magenta, in
// straight lines through the neutral point: the standard Lab to sRGB.
std::function<QRgb(const Recipe &)> labModel(double neutralY, double neutralM)
{
    return [=](const Recipe &r) {
        const double a = 0.8 * (r.filterShiftM - neutralM), b = 0.5 * (r.filterShiftY - neutralY);
        const double fy = (60 + 16) / 116.0, fx = fy + a / 500, fz = fy - b / 200;
        const auto inverse = [](double t) {
            return t * t * t > 0.008856 ? t * t * t : (t - 16 / 116.0) / 7.787;
        };
        const double X = 0.95047 * inverse(fx), Y = inverse(fy), Z = 1.08883 * inverse(fz);
        const double lin[3] = {3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
                               0.0557 * X - 0.2040 * Y + 1.0570 * Z};
        int c[3];
        for (int i = 0; i < 3; ++i) {
            const double v = std::clamp(lin[i], 0.0, 1.0);
            const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            c[i] = int(std::lround(e * 255));
        }
        return qRgb(c[0], c[1], c[2]);
    };
}

} // namespace

class PrintNeutralTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.path());
    }
    void balancesTheSpotInOneStep();
    void spotsItCannotBalance();
    void movingAFilterEndsItSilently();

private:
    // A picture in Film Edit with the given start filters, settled.
    bool openInFilmEdit(DocumentRig &rig, const QString &name, double y, double m)
    {
        if (!rig.openAndSettle(makePictureFile(QDir(dir.filePath("pictures")), name)))
            return false;
        rig.doc->setNoFilm(false);
        rig.edit([&](Recipe &r) {
            r.filterShiftY = y;
            r.filterShiftM = m;
        });
        return rig.idle();
    }
    bool balanced(DocumentRig &rig)
    {
        return QTest::qWaitFor([&] { return !rig.doc->printNeutral(); }, 5000) && rig.idle();
    }
    QTemporaryDir dir;
};

void PrintNeutralTest::balancesTheSpotInOneStep()
{
    DocumentRig rig;
    rig.script->printColour = castModel(10, -6);
    QVERIFY(openInFilmEdit(rig, "balance.raw", 0, 0));
    const auto steps = rig.steps();
    rig.script->renderedFilters.clear();
    rig.doc->setPickingPrintNeutral(true);
    rig.doc->pickPrintNeutral(PointD{0.5, 0.5});
    QVERIFY(!rig.doc->pickers().printNeutral);
    QCOMPARE(rig.doc->status(), QStringLiteral("Balancing the print on the spot picked…"));
    QVERIFY(balanced(rig));
    const Recipe &r = rig.doc->currentLook().recipe;
    QVERIFY2(std::abs(r.filterShiftY - 10) < 1 && std::abs(r.filterShiftM + 6) < 1,
             qPrintable(QStringLiteral("%1, %2").arg(r.filterShiftY).arg(r.filterShiftM)));
    // Yellow probed first, then magenta, each by 4.
    QVERIFY(rig.script->renderedFilters.size() >= 3);
    QCOMPARE(rig.script->renderedFilters[0], std::pair(4.0, 0.0));
    QCOMPARE(rig.script->renderedFilters[1], std::pair(0.0, 4.0));
    QCOMPARE(rig.doc->status(), QStringLiteral("Print balanced on the spot picked: Temperature %1, Tint %2")
                                    .arg(std::lround(r.filterShiftY / -0.4))
                                    .arg(std::lround(r.filterShiftM / -0.4)));
    // The trials made no steps; undo takes both filters back at once.
    QCOMPARE(rig.steps(), steps + 1);
    QCOMPARE(rig.lastLabel(), std::string("Print Neutral Picker"));
    rig.doc->editHistory().undo();
    QCOMPARE(r.filterShiftY, 0.0);
    QCOMPARE(r.filterShiftM, 0.0);
}

void PrintNeutralTest::spotsItCannotBalance()
{
    struct Row {
        const char *name;
        std::function<QRgb(const Recipe &)> print;
        double y0, m0;
        QString status;
        bool applied;
    };
    const QString balancedPrefix = QStringLiteral("Print balanced on the spot picked: ");
    const std::vector<Row> rows{
        {"already neutral", castModel(0, 0), 0, 0, "The spot already prints neutral.", false},
        {"filters change nothing", [](const Recipe &) { return qRgb(150, 130, 110); }, 3, 2,
         "The filters do not move this print's color.", false},
        {"black", [](const Recipe &) { return qRgb(0, 0, 0); }, 0, 0,
         "Nothing to balance on there: pick something grey or white in the print that is not black or blown "
         "out.",
         false},
        // Start filters above 30 are probed downwards; a neutral point past
        // the filters' end is as near as they get.
        {"filters run out", labModel(70, 0), 35, 0,
         "The filters ran out (Temperature -100, Tint %1): the print is as near neutral as the enlarger can "
         "make it. For light this far off, use the white balance eyedropper in Negative Exposure first.",
         true},
    };
    for (const Row &row : rows) {
        qInfo("%s", row.name);
        DocumentRig rig;
        rig.script->printColour = row.print;
        QVERIFY(openInFilmEdit(rig, "cannot.raw", row.y0, row.m0));
        const auto steps = rig.steps();
        rig.script->renderedFilters.clear();
        rig.doc->pickPrintNeutral(PointD{0.5, 0.5});
        QVERIFY(balanced(rig));
        const Recipe &r = rig.doc->currentLook().recipe;
        if (row.status.contains("%1")) {
            // Yellow held at the end; magenta found its neutral point.
            QCOMPARE(r.filterShiftY, 40.0);
            QVERIFY2(std::abs(r.filterShiftM) < 2, qPrintable(QString::number(r.filterShiftM)));
            QCOMPARE(rig.doc->status(), row.status.arg(std::lround(r.filterShiftM / -0.4)));
        } else {
            QCOMPARE(rig.doc->status(), row.status);
        }
        QCOMPARE(rig.steps(), steps + (row.applied ? 1 : 0));
        if (!row.applied) {
            QCOMPARE(r.filterShiftY, row.y0);
            QCOMPARE(r.filterShiftM, row.m0);
        }
        if (row.y0 > 30) {
            QCOMPARE(rig.script->renderedFilters.at(0), std::pair(row.y0 - 4, row.m0));
            QCOMPARE(rig.script->renderedFilters.at(1),
                     std::pair(row.y0, row.m0 > 30 ? row.m0 - 4 : row.m0 + 4));
        }
    }

    // RAW Edit has no print to balance.
    DocumentRig rig;
    rig.script->printColour = castModel(10, 10);
    QVERIFY(rig.openAndSettle(makePictureFile(QDir(dir.filePath("pictures")), "raw.raw")));
    rig.doc->pickPrintNeutral(PointD{0.5, 0.5});
    QVERIFY(!rig.doc->printNeutral());
    QVERIFY(rig.idle());
    QCOMPARE(rig.steps(), std::size_t(0));
}

void PrintNeutralTest::movingAFilterEndsItSilently()
{
    DocumentRig rig;
    rig.script->printColour = castModel(10, -6);
    QVERIFY(openInFilmEdit(rig, "moved.raw", 0, 0));
    const auto steps = rig.steps();
    rig.script->holdRenders = true;
    rig.doc->pickPrintNeutral(PointD{0.5, 0.5});
    QVERIFY(rig.doc->printNeutral());
    QCOMPARE(rig.doc->currentLook().recipe.filterShiftY, 4.0); // the first probe, rendering
    rig.edit([](Recipe &r) { r.filterShiftY = 7; });
    rig.script->holdRenders = false;
    rig.script->renderGate.release(10);
    QVERIFY(balanced(rig));
    QCOMPARE(rig.doc->currentLook().recipe.filterShiftY, 7.0);
    QCOMPARE(rig.steps(), steps + 1);
    QVERIFY(rig.lastLabel() != "Print Neutral Picker");
}

QTEST_MAIN(PrintNeutralTest)
#include "tst_document_printneutral.moc"
