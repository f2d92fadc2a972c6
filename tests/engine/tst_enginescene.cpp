// The scene: which stages a change reuses (counted by phase), the direct
// upload, drags and the settle render after them, the tone drag on either
// road, and the steps the scene reports as not run.
#include "EngineFixtures.h"
#include "engine/RenderEngineProbe.h"
#include "film/gpu/FilmRenderer.h"

#include <QTemporaryDir>

#include <QtTest>
#include <limits>

using namespace enginetest;

Q_DECLARE_METATYPE(Recipe)

namespace {

using Counts = std::map<std::string, int>;

// The phases that ran between two snapshots of the counters, in chain order.
QStringList ran(const Counts &before, const Counts &after)
{
    static const char *order[] = {"direct",  "copied", "mended, defringed", "range map", "range",
                                  "effects", "color",  "sharpen",           "keep",      "mixed",
                                  "uploaded"};
    QStringList list;
    for (const char *name : order) {
        const auto a = after.find(name);
        const auto b = before.find(name);
        const int n = (a == after.end() ? 0 : a->second) - (b == before.end() ? 0 : b->second);
        if (n > 0)
            list << QString::fromLatin1(name);
    }
    return list;
}

Recipe withEffects()
{
    Recipe r;
    r.clarity = 20;
    return r;
}

// A sync followed, when it took a drag shortcut, by its settle render: the
// first sync after a load may count as a drag, since nothing was timed yet.
// A sync on a machine fast enough that no change looks like a drag: the
// engine tells drags by how long the previous sync took, which a loaded
// test machine must not decide.
void quickSync(RenderEngine &engine, const Recipe &recipe)
{
    RenderEngineProbe::scene(engine).lastSyncMs = 0;
    engine.syncScene(recipe);
}

void settle(RenderEngine &engine, const Recipe &recipe)
{
    quickSync(engine, recipe);
    if (RenderEngineProbe::scene(engine).settlePending)
        quickSync(engine, recipe);
}

// A sync after a slow one, so that drags can be recognised; slow enough that
// the drag window outlasts any pause of a loaded machine between two steps.
constexpr double kSlowSyncMs = 10000;
void slowSync(RenderEngine &engine, const Recipe &recipe)
{
    RenderEngineProbe::scene(engine).lastSyncMs = kSlowSyncMs;
    engine.syncScene(recipe);
}

// RAW Edit: the CPU scene runs, with its default sharpening.
Recipe rawEdit()
{
    Recipe r;
    r.noFilm = true;
    return r;
}

// A dark left half against a bright right one, with a purple rim on the
// bright side of the edge and a fine green-red texture, so that edge,
// colour and local contrast steps all have something to act on.
DecodedPicture fringedEdgePicture(int w, int h)
{
    return pictureOf(w, h, [w](int x, int y) {
        const float texture = ((x + y) % 3 == 0) ? 0.03f : 0.0f;
        if (x < w / 2)
            return std::array<float, 3>{0.04f + texture, 0.05f, 0.03f};
        if (x < w / 2 + 3)
            return std::array<float, 3>{0.55f, 0.12f, 0.7f};
        return std::array<float, 3>{0.85f, 0.6f + texture, 0.3f};
    });
}

} // namespace

class EngineSceneTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    std::unique_ptr<RenderEngine> loaded(int w = 96, int h = 64)
    {
        auto engine = std::make_unique<RenderEngine>(shippedFolders());
        DecodedPicture p = rampPicture(w, h);
        engine->load(p, m_dir.filePath("scene.png"));
        return engine;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        compute::prepare();
        qunsetenv("HALVEX_TEST_NO_SETTLE");
    }

    void sameRecipeTwiceDoesNothing()
    {
        auto engine = loaded();
        const Recipe r = withEffects();
        RenderEngineProbe::scene(*engine).lastSyncMs = 10;
        Counts c = RenderEngineProbe::scene(*engine).phaseCounts;
        engine->syncScene(r);
        QCOMPARE(
            ran(c, RenderEngineProbe::scene(*engine).phaseCounts),
            QStringList({"copied", "mended, defringed", "range", "effects", "color", "sharpen", "keep"}));
        QVERIFY(!RenderEngineProbe::scene(*engine).settlePending);
        c = RenderEngineProbe::scene(*engine).phaseCounts;
        const int generation = RenderEngineProbe::scene(*engine).keptGeneration;
        engine->syncScene(r);
        QCOMPARE(ran(c, RenderEngineProbe::scene(*engine).phaseCounts), QStringList());
        QCOMPARE(RenderEngineProbe::scene(*engine).keptGeneration, generation);
    }

    void aChangeRestartsAtItsStage_data()
    {
        QTest::addColumn<Recipe>("base");
        QTest::addColumn<Recipe>("changed");
        QTest::addColumn<QStringList>("phases");
        const Recipe e = withEffects();
        Recipe r;
        r = e;
        r.dehaze = 30;
        QTest::newRow("dehaze alone: the kept stage, then the row mix")
            << e << r << QStringList({"keep", "mixed", "uploaded"});
        r = e;
        r.colorContrast = 15;
        QTest::newRow("colour contrast with an effect: the effected stage")
            << e << r << QStringList({"color", "sharpen", "keep"});
        Recipe noEffect;
        noEffect.colorContrast = 5;
        r = noEffect;
        r.colorContrast = 15;
        QTest::newRow("colour contrast without effects: the ranged stage")
            << noEffect << r << QStringList({"effects", "color", "sharpen", "keep"});
        r = e;
        r.infrared = 25;
        QTest::newRow("infrared: the effected stage") << e << r << QStringList({"color", "sharpen", "keep"});
        r = e;
        r.clarity = 40;
        QTest::newRow("clarity: the ranged stage")
            << e << r << QStringList({"effects", "color", "sharpen", "keep"});
        r = e;
        r.dynamicRange.smartContrast = 10;
        QTest::newRow("smart contrast: from the source")
            << e << r
            << QStringList({"copied", "mended, defringed", "range", "effects", "color", "sharpen", "keep"});
        r = e;
        r.dynamicRange.amount = 30;
        QTest::newRow("dynamic range: from the source with its map")
            << e << r
            << QStringList({"copied", "mended, defringed", "range map", "range", "effects", "color",
                            "sharpen", "keep"});
        r = e;
        r.spots.push_back(Spot{});
        QTest::newRow("a spot: from the source")
            << e << r
            << QStringList({"copied", "mended, defringed", "range", "effects", "color", "sharpen", "keep"});
    }

    void aChangeRestartsAtItsStage()
    {
        QFETCH(Recipe, base);
        QFETCH(Recipe, changed);
        QFETCH(QStringList, phases);
        auto engine = loaded();
        settle(*engine, base);
        const Counts c = RenderEngineProbe::scene(*engine).phaseCounts;
        quickSync(*engine, changed);
        QCOMPARE(ran(c, RenderEngineProbe::scene(*engine).phaseCounts), phases);
        QVERIFY(!RenderEngineProbe::scene(*engine).settlePending);
    }

    // A restart at the ranged stage gives the scene a sync from scratch
    // gives: with a picture the ranged stage changed (kept as its own copy)
    // and with one it left alone (read from the source itself).
    void theRangedStageRestartsLikeAFreshSync_data()
    {
        QTest::addColumn<double>("dynamicRange");
        QTest::newRow("ranged stage is the source") << 0.0;
        QTest::newRow("ranged stage changed the picture") << 30.0;
    }
    void theRangedStageRestartsLikeAFreshSync()
    {
        QFETCH(double, dynamicRange);
        Recipe base = withEffects();
        base.noFilm = true;
        base.dynamicRange.amount = dynamicRange;
        Recipe changed = base;
        changed.clarity = 40;
        auto engine = loaded();
        settle(*engine, base);
        const Counts c = RenderEngineProbe::scene(*engine).phaseCounts;
        quickSync(*engine, changed);
        QVERIFY(!ran(c, RenderEngineProbe::scene(*engine).phaseCounts).contains("copied"));
        auto fresh = loaded();
        settle(*fresh, changed);
        QCOMPARE(RenderEngineProbe::scene(*engine).scene, RenderEngineProbe::scene(*fresh).scene);
    }

    // Clarity keeps what it works out from the ranged stage between syncs,
    // and its effected stage is made again from it rather than copied: each
    // step of a run of edits, on one engine, gives the scene a fresh engine
    // gives, also after whatever clarity read last has changed.
    void clarityStepsMatchAFreshSync()
    {
        auto engine = loaded(320, 200);
        const auto loadInto = [this](RenderEngine &e, bool otherPicture) {
            DecodedPicture p = otherPicture ? fringedEdgePicture(320, 200) : rampPicture(320, 200);
            e.load(p, m_dir.filePath(otherPicture ? "other.png" : "scene.png"));
        };
        Recipe r = rawEdit();
        struct Step {
            const char *what;
            std::function<void(Recipe &)> edit;
            bool otherPicture = false;
            bool fromEffected = false; // restarts at the effected stage
        };
        const Step steps[] = {
            {"clarity 20", [](Recipe &x) { x.clarity = 20; }},
            {"clarity 45", [](Recipe &x) { x.clarity = 45; }},
            {"colour contrast after clarity", [](Recipe &x) { x.colorContrast = 30; }, false, true},
            {"clarity -30", [](Recipe &x) { x.clarity = -30; }},
            {"sharpening after clarity", [](Recipe &x) { x.sharpening.amount = 90; }, false, true},
            {"dynamic range under it", [](Recipe &x) { x.dynamicRange.amount = 30; }},
            {"clarity 50 over the new range", [](Recipe &x) { x.clarity = 50; }},
            {"clarity radius", [](Recipe &x) { x.localContrast.clarityRadius = 80; }},
            {"punch after it", [](Recipe &x) { x.punch = 30; }},
            {"clarity under punch", [](Recipe &x) { x.clarity = 10; }},
            {"another picture of the same size", [](Recipe &x) { x.clarity = 35; }, true},
        };
        bool onOther = false;
        for (const Step &step : steps) {
            step.edit(r);
            if (step.otherPicture) {
                loadInto(*engine, true);
                onOther = true;
            }
            const Counts c = RenderEngineProbe::scene(*engine).phaseCounts;
            settle(*engine, r);
            if (step.fromEffected)
                QVERIFY2(!ran(c, RenderEngineProbe::scene(*engine).phaseCounts).contains("effects"),
                         step.what);
            auto fresh = std::make_unique<RenderEngine>(shippedFolders());
            loadInto(*fresh, onOther);
            settle(*fresh, r);
            QVERIFY2(RenderEngineProbe::scene(*engine).scene == RenderEngineProbe::scene(*fresh).scene,
                     step.what);
        }
    }

    void recipeWithoutCpuStepsUploadsDirectly()
    {
        auto engine = loaded();
        settle(*engine, withEffects());
        const unset::Buffer<float> kept = RenderEngineProbe::scene(*engine).kept;
        const Counts c = RenderEngineProbe::scene(*engine).phaseCounts;
        Recipe plain; // Film Edit: the CPU never sharpens
        quickSync(*engine, plain);
        QCOMPARE(ran(c, RenderEngineProbe::scene(*engine).phaseCounts), QStringList({"direct"}));
        QCOMPARE(RenderEngineProbe::scene(*engine).kept, kept); // the stage caches are left as they were
        // RAW Edit sharpens by default: not a direct upload.
        Recipe raw;
        raw.noFilm = true;
        const Counts d = RenderEngineProbe::scene(*engine).phaseCounts;
        quickSync(*engine, raw);
        QVERIFY(!ran(d, RenderEngineProbe::scene(*engine).phaseCounts).contains("direct"));
    }

    // Without the inpainting model a "remove" spot leaves the picture as it was.
    void removeSpotWithoutItsModelChangesNothing()
    {
        auto engine = loaded();
        Recipe r = withEffects();
        r.channelMixer[1] = 10;
        r.noFilm = true;
        r.spots.push_back(Spot{}); // heals
        engine->syncScene(r);
        const unset::Buffer<float> healed = RenderEngineProbe::scene(*engine).scene;
        Spot remove;
        remove.mode = "remove";
        r.spots.push_back(remove);
        engine->syncScene(r);
        QCOMPARE(RenderEngineProbe::scene(*engine).scene, healed);
    }

    void colourAndDetailStepsChangeThePicture_data()
    {
        QTest::addColumn<Recipe>("on");
        Recipe r = rawEdit();
        r.clarity = 60;
        QTest::newRow("clarity") << r;
        r = rawEdit();
        r.colorMix.saturation[0] = 80; // red
        r.colorMix.hue[2] = 40;        // yellow
        QTest::newRow("colour mixer") << r;
        r = rawEdit();
        r.sharpening.amount = 100;
        QTest::newRow("sharpening") << r;
        r = rawEdit();
        r.sharpening.highPass = 80;
        QTest::newRow("high pass") << r;
        r = rawEdit();
        r.defringe.purpleAmount = 100;
        r.defringe.edgeColor = 100;
        QTest::newRow("defringe") << r;
        r = rawEdit();
        r.channelMixer = {80, 20, 0, 0, 100, 0, 0, 30, 70};
        QTest::newRow("channel mixer") << r;
        r = rawEdit();
        r.colorContrast = 60;
        QTest::newRow("colour contrast") << r;
    }

    // Against the same recipe with the step off: a step that ran changes the
    // scene.
    void colourAndDetailStepsChangeThePicture()
    {
        QFETCH(Recipe, on);
        auto engine = std::make_unique<RenderEngine>(shippedFolders());
        DecodedPicture p = fringedEdgePicture(96, 64);
        engine->load(p, m_dir.filePath("edge.png"));
        settle(*engine, rawEdit());
        const unset::Buffer<float> off = RenderEngineProbe::scene(*engine).scene;
        QCOMPARE(off.size(), RenderEngineProbe::picture(*engine).source.pixels.size());
        settle(*engine, on);
        QCOMPARE(RenderEngineProbe::scene(*engine).scene.size(), off.size());
        double change = 0;
        for (std::size_t i = 0; i < off.size(); ++i) {
            QVERIFY(std::isfinite(RenderEngineProbe::scene(*engine).scene[i]));
            change = std::max(change, double(std::fabs(RenderEngineProbe::scene(*engine).scene[i] - off[i])));
        }
        QVERIFY2(change > 1e-3, qPrintable(QString::number(change)));
    }

    void effectsDragTakesTheReducedPathAndSettles()
    {
        auto engine = loaded();
        settle(*engine, withEffects());
        Recipe dragged = withEffects();
        dragged.clarity = 35;
        const int generation = RenderEngineProbe::scene(*engine).keptGeneration;
        slowSync(*engine, dragged); // as if the last full sync had been slow
        QVERIFY(RenderEngineProbe::scene(*engine).settlePending);
        QVERIFY(RenderEngineProbe::scene(*engine).lastInteractive);
        QCOMPARE(RenderEngineProbe::scene(*engine).keptGeneration, generation); // nothing kept from a drag
        QCOMPARE(RenderEngineProbe::scene(*engine).lastSyncMs, kSlowSyncMs);    // nor timed
        // The settle render: the same recipe again runs in full and keeps its stages.
        engine->syncScene(dragged);
        QVERIFY(!RenderEngineProbe::scene(*engine).settlePending);
        QVERIFY(!RenderEngineProbe::scene(*engine).lastInteractive);
        QCOMPARE(RenderEngineProbe::scene(*engine).keptGeneration, generation + 1);
    }

    // What an effects drag reads of the ranged stage is kept between its
    // steps: every step gives the scene a drag straight from the settled
    // recipe to the same values gives, also after the settled recipe changed
    // what lies under the effects.
    void effectsDragStepsMatchASingleDrag()
    {
        Recipe settled = rawEdit();
        settled.clarity = 20;
        settled.punch = 10;
        settled.dynamicRange.amount = 20;
        auto engine = loaded(320, 200);
        settle(*engine, settled);
        struct Step {
            double clarity, radius, dynamicRange; // a new dynamic range settles first
        };
        for (const Step &step :
             {Step{45, 50, 20}, Step{50, 50, 20}, Step{-10, 70, 20}, Step{30, 70, 35}, Step{35, 70, 35}}) {
            if (step.dynamicRange != settled.dynamicRange.amount) {
                settled.dynamicRange.amount = step.dynamicRange;
                settle(*engine, settled);
            }
            Recipe dragged = settled;
            dragged.clarity = step.clarity;
            dragged.localContrast.clarityRadius = step.radius;
            slowSync(*engine, dragged);
            QVERIFY(RenderEngineProbe::scene(*engine).lastInteractive);
            auto fresh = loaded(320, 200);
            settle(*fresh, settled);
            slowSync(*fresh, dragged);
            QVERIFY2(RenderEngineProbe::scene(*engine).scene == RenderEngineProbe::scene(*fresh).scene,
                     qPrintable(QStringLiteral("clarity %1").arg(step.clarity)));
        }
    }

    void fastSyncsAreNeverDrags()
    {
        auto engine = loaded();
        settle(*engine, withEffects());
        // Each sync measures itself; the previous one is set fast before every
        // step so a slow machine cannot turn the steps into drags.
        const auto fastSync = [&](const Recipe &recipe) {
            RenderEngineProbe::scene(*engine).lastSyncMs = 10;
            engine->syncScene(recipe);
        };
        Recipe r = withEffects();
        for (double amount : {10.0, 20.0, 30.0}) {
            r.dynamicRange.amount = amount;
            fastSync(r);
            QVERIFY(!RenderEngineProbe::scene(*engine).settlePending);
        }
        r.clarity = 50;
        fastSync(r);
        QVERIFY(!RenderEngineProbe::scene(*engine).settlePending);
    }

    void toneDragNeedsASecondChangeInItsWindow()
    {
        for (const bool noSettle : {false, true}) {
            if (noSettle)
                qputenv("HALVEX_TEST_NO_SETTLE", "1");
            auto engine = loaded();
            Recipe r = withEffects();
            r.dynamicRange.amount = 10;
            settle(*engine, r);
            r.dynamicRange.amount = 20; // the first tone change only starts the timer
            slowSync(*engine, r);
            QVERIFY(!RenderEngineProbe::scene(*engine).lastInteractive);
            const Counts c = RenderEngineProbe::scene(*engine).phaseCounts;
            r.dynamicRange.amount = 30; // within the window: a drag
            slowSync(*engine, r);
            QVERIFY(RenderEngineProbe::scene(*engine).lastInteractive);
            QCOMPARE(RenderEngineProbe::scene(*engine).settlePending, !noSettle);
            // Re-toned from the kept scene: no stage before "keep" ran.
            QCOMPARE(ran(c, RenderEngineProbe::scene(*engine).phaseCounts), QStringList({"keep"}));
            qunsetenv("HALVEX_TEST_NO_SETTLE");
        }
    }

    void toneDragRoadsAgree()
    {
        // The same drag with GPU edits on and off leaves the same picture in
        // the renderer: on the GPU the drag's gain kernel re-tones the kept
        // scene (nothing is kept again), on the CPU the tone gains do.
        std::vector<std::vector<std::uint8_t>> shown;
        for (const bool gpu : {true, false}) {
            setGpuEdits(gpu);
            auto engine = loaded(64, 48);
            Recipe r = withEffects();
            r.noFilm = true;
            r.dynamicRange.amount = 10;
            settle(*engine, r);
            r.dynamicRange.amount = 20;
            slowSync(*engine, r);
            const Counts c = RenderEngineProbe::scene(*engine).phaseCounts;
            r.dynamicRange.amount = 80;
            slowSync(*engine, r);
            QVERIFY(RenderEngineProbe::scene(*engine).lastInteractive);
            QCOMPARE(ran(c, RenderEngineProbe::scene(*engine).phaseCounts),
                     gpu ? QStringList() : QStringList({"keep"}));
            QVERIFY(!RenderEngineProbe::scene(*engine).dynMap.grid.empty());
            const PreparedLook look = engine->prepareLook(r, 64, 48, "drag.png");
            RenderEngineProbe::device(*engine).filmRenderer->prepare(look.setup);
            std::vector<std::uint8_t> display;
            RenderEngineProbe::device(*engine).filmRenderer->run(&display, nullptr, nullptr);
            QCOMPARE(display.size(), std::size_t(64 * 48 * 4));
            shown.push_back(std::move(display));
        }
        setGpuEdits(true);
        int worst = 0;
        for (std::size_t i = 0; i < shown[0].size(); ++i)
            worst = std::max(worst, std::abs(int(shown[0][i]) - int(shown[1][i])));
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
    }

    void toneStepsChangeThePicture_data()
    {
        QTest::addColumn<Recipe>("on");
        Recipe r = withEffects();
        r.dynamicRange.amount = 60;
        QTest::newRow("dynamic range, Film Edit") << r;
        r.noFilm = true;
        QTest::newRow("dynamic range, RAW Edit (local)") << r;
        r = withEffects();
        r.dynamicRange.smartContrast = 50;
        QTest::newRow("smart contrast") << r;
        r = withEffects();
        r.dehaze = 60;
        QTest::newRow("dehaze") << r;
        r = withEffects();
        r.filmRecover = 80;
        QTest::newRow("film recover") << r;
    }

    void toneStepsChangeThePicture()
    {
        QFETCH(Recipe, on);
        auto engine = loaded();
        settle(*engine, withEffects());
        const unset::Buffer<float> off = RenderEngineProbe::scene(*engine).scene;
        QCOMPARE(off.size(), RenderEngineProbe::picture(*engine).source.pixels.size());
        settle(*engine, on);
        QCOMPARE(RenderEngineProbe::scene(*engine).scene.size(), off.size());
        double change = 0;
        for (std::size_t i = 0; i < off.size(); ++i) {
            QVERIFY(std::isfinite(RenderEngineProbe::scene(*engine).scene[i]));
            change = std::max(change, double(std::fabs(RenderEngineProbe::scene(*engine).scene[i] - off[i])));
        }
        QVERIFY2(change > 1e-3, qPrintable(QString::number(change)));
    }

    void toneDragWithFilmRecoverRunsTheStages()
    {
        auto engine = loaded();
        Recipe r = withEffects();
        r.filmRecover = 40; // Film Edit: the range pass runs
        QVERIFY(dynrange::hasWork(rangeSettingsOf(r)));
        r.dynamicRange.amount = 10;
        settle(*engine, r);
        r.dynamicRange.amount = 20;
        slowSync(*engine, r);
        const Counts c = RenderEngineProbe::scene(*engine).phaseCounts;
        r.dynamicRange.amount = 30;
        slowSync(*engine, r);
        QVERIFY(RenderEngineProbe::scene(*engine).lastInteractive);
        QVERIFY(ran(c, RenderEngineProbe::scene(*engine).phaseCounts).contains("copied"));
        Recipe raw = r;
        raw.noFilm = true;
        QVERIFY(!dynrange::hasWork(rangeSettingsOf(raw)));
    }

    void nonFiniteValuesNeitherSpreadNorDefeatTheCaches()
    {
        auto engine = loaded();
        Recipe r = withEffects();
        r.punch = std::numeric_limits<double>::quiet_NaN();
        r.localContrast.fine = std::numeric_limits<double>::infinity();
        settle(*engine, r);
        const Counts c = RenderEngineProbe::scene(*engine).phaseCounts;
        engine->syncScene(r);
        QCOMPARE(ran(c, RenderEngineProbe::scene(*engine).phaseCounts),
                 QStringList()); // the same recipe: nothing to do
        QCOMPARE(RenderEngineProbe::scene(*engine).lastSync.punch, 0.0);
        for (float v : RenderEngineProbe::scene(*engine).scene)
            QVERIFY(std::isfinite(v));
    }

    void sourceHashTellsPicturesApart()
    {
        std::vector<float> a(4000, 0.5f);
        std::vector<float> b = a;
        b[0] = 0.25f;
        QVERIFY(sourceHash(a.data(), a.size()) != sourceHash(b.data(), b.size()));
        QCOMPARE(sourceHash(nullptr, 0), std::uint64_t(0));
        SceneKey k;
        QVERIFY(!k.matchesKept(k)); // a key without pixels matches nothing
    }

    void matchedCurveJoinsTheToneSettings()
    {
        // The curve's 20 floats are its 19 points, then its scale.
        RenderEngine engine(shippedFolders());
        float floats[20];
        for (int i = 0; i < 20; ++i)
            floats[i] = float(i) / 10;
        const MatchedCurve curve = matchedCurveOf(floats, true);
        RenderEngineProbe::looks(engine).matchedCurves[matchedColorKey("/x/y.dng", "pure")] = curve;
        Recipe r;
        r.noFilm = true;
        r.toneMapper = "pure";
        r.rawAutoMatch = true;
        r.digital.highlights = -40;
        const ToneSettings s = engine.dynSettingsFor(r, "/x/y.dng");
        QVERIFY(s.hasMatchedCurve);
        QCOMPARE(s.matchedCurve[18], 1.8f);
        QCOMPARE(s.matchedCurveScale, 1.9f);
        r.digital.highlights = 0; // nothing to tone: no curve either
        r.dynamicRange.amount = 20;
        QVERIFY(!engine.dynSettingsFor(r, "/x/y.dng").hasMatchedCurve);
        RenderEngineProbe::looks(engine).matchedCurves.clear();
        r.digital.highlights = -40;
        QVERIFY(!engine.dynSettingsFor(r, "/x/y.dng").hasMatchedCurve);
    }
};

QTEST_MAIN(EngineSceneTest)
#include "tst_enginescene.moc"
