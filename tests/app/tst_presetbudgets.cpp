// A preset applied on the command line over a picture whose masks' looks
// are at their budget: one whose own settings would make every such mask
// dearer is refused, the run fails with the reason and the edits file stays
// as it was; one of the other edit goes on there, the masks staying in the
// edit they were made in, and the file reads back whole.

#include "ProgramRun.h"
#include "library/Preset.h"
#include "raw/RawFixtures.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeJson.h"
#include "recipe/UncutCopy.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

using programrun::Finished;

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// As many gradients as the looks' budget holds in that edit, each with
// `look` as its own.
Recipe masksAtTheBudget(bool rawEdit, const MaskLook &look)
{
    Recipe r;
    r.noFilm = rawEdit;
    LocalMask one;
    one.shape = LocalMask::Gradient;
    one.points = {{0.5, 0.1}, {0.5, 0.9}};
    one.look = look;
    const int fit = int(recipelimits::maxLookPasses / recipelimits::lookPasses(one, r));
    for (int i = 0; i < fit; ++i) {
        r.masks.push_back(one);
        r.masks.back().id = "m" + std::to_string(i);
    }
    return r;
}

} // namespace

class TestPresetBudgets : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString sample_;

    // Runs the preset `preset`, alone in a folder of its own, over a copy of
    // the sample whose edits file holds `edits`.
    Finished applyPreset(const QString &name, const Recipe &preset, const Look &edits, QString &picture)
    {
        const QString root = dir_.filePath(name);
        picture = root + "/pictures/chart.dng";
        QDir().mkpath(root + "/pictures");
        QFile::copy(sample_, picture);
        writeBytes(picture + ".halvex", QJsonDocument(lookToJson(edits)).toJson(QJsonDocument::Compact));
        presets::Preset p;
        p.name = name;
        p.look.recipe = preset;
        const QString file = root + "/presets/" + name + ".json";
        writeBytes(file, QJsonDocument(presets::presetFileJson(p)).toJson());
        programrun::Options options;
        options.timeoutMs = 120'000;
        return programrun::run(
            root,
            {"--apply-preset", file, "--export", root + "/out.jpg", "--export-options", "long=160", picture},
            options);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The budgets are counted in picture-relative units: a small picture
        // is refused alike and prints its masks quickly.
        sample_ = dir_.filePath("ramp.dng");
        QVERIFY(fixtures::linear(240, 160, fixtures::greyRamp(0.05, 0.8, 240), false).write(sample_));
    }

    // Film Edit masks, each printing its layer again: a preset whose grain
    // makes every such print dearer.
    void dearerSettingsAreRefused()
    {
        MaskLook saturation;
        saturation.saturation = 10;
        Look edits;
        edits.recipe = masksAtTheBudget(false, saturation);
        Recipe dearer;
        dearer.noFilm = false;
        dearer.grainScale = 4;
        QString picture;
        const Finished f = applyPreset("Dearer", dearer, edits, picture);
        const QByteArray before = QJsonDocument(lookToJson(edits)).toJson(QJsonDocument::Compact);
        QVERIFY2(f.code != 0 && f.code != -2, qPrintable(QString::number(f.code) + f.err));
        QVERIFY2(f.err.contains("Not done:") && f.err.contains("masks with a look of their own"),
                 qPrintable(f.err));
        QCOMPARE(bytesOf(picture + ".halvex"), before);
    }

    void filmEditPresetLeavesTheMasksInRawEdit()
    {
        MaskLook clarity;
        clarity.clarity = -1;
        Look edits;
        edits.recipe = masksAtTheBudget(true, clarity);
        edits.whiteBalance = 1;
        Recipe film;
        film.noFilm = false;
        film.grade = 120;
        QString picture;
        const Finished f = applyPreset("Film", film, edits, picture);
        QVERIFY2(f.code == 0, qPrintable(f.err));
        QVERIFY2(!f.err.contains("Not done"), qPrintable(f.err));
        const QJsonObject saved = QJsonDocument::fromJson(bytesOf(picture + ".halvex")).object();
        QVERIFY(uncut::cutsOf(saved).empty());
        std::vector<std::string> cuts;
        const Look back = lookFromJson(saved, &cuts);
        QVERIFY(cuts.empty());
        QVERIFY(!back.recipe.noFilm);
        QVERIFY(back.recipe.masks.empty());
        const std::optional<Look> raw = lookFromBytes(back.otherMode);
        QVERIFY(raw && raw->recipe.noFilm);
        QCOMPARE(raw->recipe.masks, edits.recipe.masks);
    }
};

QTEST_GUILESS_MAIN(TestPresetBudgets)
#include "tst_presetbudgets.moc"
