// What each change of the Document says it touched: changed() once, then the
// signals of its areas; and views that follow several areas handle a change
// once.

#include "DocumentRig.h"
#include "IsolatedFolders.h"

#include "document/DocumentChanges.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The area signals a step sent, in the order sent.
struct AreaLog {
    // Names are appended in the order the Document emits them, so comparing this list checks both
    // which areas were announced and in what order.
    QStringList sent;
    int changes = 0;
    QObject context;
    // The handlers write through this object's address, so the log has to stay where it was built.
    // The context is declared last and so destroyed first, which cuts the connections before the
    // list and the counter go.
    explicit AreaLog(Document &d)
    {
        const std::pair<const char *, void (Document::*)()> areas[] = {{"look", &Document::lookChanged},
                                                                       {"history", &Document::historyChanged},
                                                                       {"picture", &Document::pictureChanged},
                                                                       {"view", &Document::viewChanged},
                                                                       {"jobs", &Document::jobsChanged}};
        for (const auto &[name, signal] : areas)
            QObject::connect(&d, signal, &context,
                             [this, name = QString::fromLatin1(name)] { sent << name; });
        QObject::connect(&d, &Document::changed, &context, [this] { ++changes; });
    }
};

} // namespace

class DocumentChangesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void eachStepSendsItsAreas_data();
    void eachStepSendsItsAreas();
    void followHandlesAChangeOnce();

private:
    QTemporaryDir dir;
};

void DocumentChangesTest::initTestCase()
{
    QVERIFY(dir.isValid());
    isolateFolders(dir.path());
    qputenv("HALVEX_PRESETS_DIR", dir.filePath("presets").toUtf8());
}

void DocumentChangesTest::eachStepSendsItsAreas_data()
{
    QTest::addColumn<std::function<void(Document &)>>("step");
    QTest::addColumn<QStringList>("areas");
    QTest::addColumn<int>("changes");
    using Step = std::function<void(Document &)>;
    QTest::newRow("an edit") << Step([](Document &d) {
        Recipe r = d.currentLook().recipe;
        r.exposureEV += 0.5;
        d.setRecipe(r);
    }) << QStringList{"look"} << 1;
    // Two changes are expected here, since the edit announces the look and the commit then
    // announces the history, each with its own changed().
    QTest::newRow("a step of the history") << Step([](Document &d) {
        Recipe r = d.currentLook().recipe;
        r.exposureEV += 0.5;
        d.setRecipe(r);
        d.editHistory().commit();
    }) << QStringList{"look", "history"} << 2;
    // The wait runs the event loop, which is where a finished render is handed back. One change is
    // expected in all, so the scheduling itself must announce nothing.
    QTest::newRow("a render that came back") << Step([](Document &d) {
        d.scheduleRender();
        QVERIFY(QTest::qWaitFor([&] { return !d.renderBusy(); }, 5000));
    }) << QStringList{"picture"} << 1;
    QTest::newRow("a view switch") << Step([](Document &d) { d.setMaskOverlay(!d.maskOverlayOn()); })
                                   << QStringList{"view"} << 1;
    QTest::newRow("changed() on its own") << Step([](Document &d) { emit d.changed(); })
                                          << QStringList{"look", "history", "picture", "view", "jobs"} << 1;
}

void DocumentChangesTest::eachStepSendsItsAreas()
{
    QFETCH(std::function<void(Document &)>, step);
    QFETCH(QStringList, areas);
    QFETCH(int, changes);
    DocumentRig rig({.pictures = dir.path()});
    QVERIFY(rig.open("changes.dng"));
    QVERIFY(rig.idle());
    // The log is attached only once the rig is idle, so the signals from opening the picture are
    // not counted as the step's.
    AreaLog log(*rig.doc);
    step(*rig.doc);
    QCOMPARE(log.sent, areas);
    QCOMPARE(log.changes, changes);
}

void DocumentChangesTest::followHandlesAChangeOnce()
{
    DocumentRig rig({.pictures = dir.path()});
    QVERIFY(rig.open("follow.dng"));
    QVERIFY(rig.idle());
    QObject context;
    int lookAndView = 0;
    int viewOnly = 0;
    documentchanges::follow(*rig.doc, &context, Document::Area::Look | Document::Area::View,
                            [&] { ++lookAndView; });
    documentchanges::follow(*rig.doc, &context, Document::Area::View, [&] { ++viewOnly; });
    // Emitted by hand, changed() stands for all five areas. The first follower watches two of them
    // and must still run once, not once for each area signal.
    emit rig.doc->changed(); // every area: once each
    QCOMPARE(lookAndView, 1);
    QCOMPARE(viewOnly, 1);
    // An edit touches the look alone, so the first counter goes from 1 to 2 while the view
    // follower stays at 1.
    rig.edit([](Recipe &r) { r.exposureEV = 0.25; });
    QCOMPARE(lookAndView, 2);
    QCOMPARE(viewOnly, 1);

    // A handler that edits: the edit's change is handled inside, and the
    // outer change is not handled again by its later area signals.
    int edits = 0;
    // The first call finds edits at 0, raises it to 1 and edits. That nested change calls the
    // handler again, which raises it to 2 and stops. The outer change still has area signals to
    // send after that, and handling one of them would make it 3.
    documentchanges::follow(*rig.doc, &context, Document::everyArea, [&] {
        if (edits++ == 0)
            rig.edit([](Recipe &r) { r.exposureEV = 0.75; });
    });
    emit rig.doc->changed();
    QCOMPARE(edits, 2);
    QCOMPARE(rig.recipe().exposureEV, 0.75);

    // Once the context is gone, nothing is called.
    const int before = lookAndView;
    QObject *gone = new QObject;
    // This follower raises the same counter as the first one. If it outlived its context, the edit
    // below would add 2 instead of 1.
    documentchanges::follow(*rig.doc, gone, Document::everyArea, [&] { ++lookAndView; });
    delete gone;
    rig.edit([](Recipe &r) { r.exposureEV = 1; });
    QCOMPARE(lookAndView, before + 1); // the first follower only
}

QTEST_MAIN(DocumentChangesTest)
#include "tst_document_changes.moc"
