// Copy Settings and Paste Settings from the window's Edit menu onto a picture
// whose masks' looks are at their budget: settings that would make every
// mask's layer dearer are refused with the reason under the panel top and
// the picture stays as it was; settings from a picture in Film Edit go on in
// Film Edit, the RAW Edit masks staying where they were made, and the edits
// file reads back as the window left it.

#include "WindowRig.h"

#include "../../document/IsolatedFolders.h"
#include "recipe/EditsFile.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeBudgets.h"

#include <QAction>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

class MainWindowPasteLimitsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        isolateFolders(root.path());
    }
    void init() { forgetWindowSettings(); }
    void pasteMeasuredAgainstTheBudgets();

private:
    QTemporaryDir root;
};

void MainWindowPasteLimitsTest::pasteMeasuredAgainstTheBudgets()
{
    WindowRig w(root.path());
    QVERIFY(w.show());
    Document &doc = w.doc();
    QAction *copy = w.window->actionNamed("&Copy Settings");
    QAction *paste = w.window->actionNamed("&Paste Settings");
    QVERIFY(copy && paste);
    QLabel *limit = w.window->findChild<QLabel *>("editLimit");
    QVERIFY(limit);
    const auto edit = [&](const std::function<void(Recipe &)> &change) {
        Recipe r = doc.currentLook().recipe;
        change(r);
        QVERIFY(doc.setRecipe(r));
        doc.editHistory().commit();
    };

    // The settings: punch and local contrast on, in RAW Edit; a grade in Film Edit.
    QVERIFY(w.rig->open("dearer.raw"));
    edit([](Recipe &r) {
        r.punch = 100;
        r.localContrast.midtones = 100;
    });
    QVERIFY(w.rig->open("film.raw"));
    doc.setNoFilm(false);
    edit([](Recipe &r) { r.grade = 95; });

    // The picture: gradients with Clarity -1 up to the looks' budget.
    QVERIFY(w.rig->open("masks.raw"));
    LocalMask one;
    one.shape = LocalMask::Gradient;
    one.look.clarity = -1;
    std::vector<LocalMask> masks;
    const int fit =
        int(recipelimits::maxLookPasses / recipelimits::lookPasses(one, doc.currentLook().recipe));
    for (int i = 0; i < fit; ++i) {
        masks.push_back(one);
        masks.back().id = "m" + std::to_string(i);
    }
    edit([&](Recipe &r) { r.masks = masks; });
    const Look atBudget = doc.currentLook();
    const QString picture = doc.currentFile();

    QVERIFY(w.rig->open("dearer.raw"));
    copy->trigger();
    QVERIFY(w.rig->open("masks.raw"));
    QVERIFY(doc.currentLook() == atBudget);
    paste->trigger();
    QVERIFY(doc.currentLook() == atBudget);
    QVERIFY(limit->isVisibleTo(w.window.get()));
    QVERIFY2(limit->text().startsWith("Not done: with this change, only") &&
                 limit->text().contains("masks with a look of their own"),
             qPrintable(limit->text()));

    QVERIFY(w.rig->open("film.raw"));
    copy->trigger();
    QVERIFY(w.rig->open("masks.raw"));
    paste->trigger();
    const Look pasted = doc.currentLook();
    QVERIFY(!pasted.recipe.noFilm);
    QCOMPARE(pasted.recipe.grade, 95.0);
    QVERIFY(pasted.recipe.masks.empty());
    QCOMPARE(lookFromBytes(pasted.otherMode)->recipe.masks, masks);
    QVERIFY(!limit->isVisibleTo(w.window.get()));

    QVERIFY(doc.saveEdits(true));
    QVERIFY(editsCutsLine(picture).isEmpty());
    QVERIFY(loadEdits(picture).value() == pasted);
}

QTEST_MAIN(MainWindowPasteLimitsTest)
#include "tst_mainwindow_pastelimits.moc"
