// The folder panel: pinned folders, folding kept in the settings, following
// a shown folder, the folder tree's hidden entries, and the collections tree
// with its menus and the exchange with the fixture catalog.

#include "tests/collections/CatalogFixture.h"

#include "library/collections/Store.h"
#include "platform/AppSettings.h"
#include "ui/library/FolderPanel.h"

#include <QDir>
#include <QFileSystemModel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWheelEvent>

namespace {

// Searches depth first and returns the first action whose text matches exactly, or nullptr. The
// null result is used too, to show that an entry is missing from a menu.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        // An action that opens a submenu is compared by its own text first, then its submenu is
        // searched.
        if (a->menu())
            if (QAction *inner = actionNamed(a->menu(), text))
                return inner;
    }
    return nullptr;
}

// The recursive wildcard match reaches nested entries as well as the top level, so collections
// inside sets are listed too.
QStringList texts(QTreeWidget *tree)
{
    QStringList out;
    for (QTreeWidgetItem *item : tree->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
        out << item->text(0);
    return out;
}

// Finds an entry by the id kept in its user data, because the visible text changes with names and
// counts. Look the item up again after a change to the store: a rebuild of the tree may have
// replaced it.
QTreeWidgetItem *itemOf(QTreeWidget *tree, const QString &id)
{
    for (QTreeWidgetItem *item : tree->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
        if (item->data(0, Qt::UserRole).toString() == id)
            return item;
    return nullptr;
}

} // namespace

// All tests share one temporary folder, so folders made by one are still there for the next. The
// settings and the collection store are reset before each test instead.
class TestFolderPanel : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    // A fresh store and no catalog unless asked.
    void freshStore(bool catalog = false)
    {
        // The file goes first and reload() comes last, so the store in memory is read again with
        // the file gone and the catalog variable already set.
        QFile::remove(path("collections.json"));
        if (catalog) {
            // An earlier catalog is removed so that collections sent to it cannot turn up in a
            // later test.
            QFile::remove(path("catalog.db"));
            QVERIFY(fixture::makeCatalog(path("catalog.db")));
            qputenv("HALVEX_ORVIK_CATALOG", path("catalog.db").toUtf8());
        } else {
            qputenv("HALVEX_ORVIK_CATALOG", QByteArray());
        }
        collections::reload();
    }

private slots:
    // Runs once, before the first init(), so the store already points into the temporary folder
    // when freshStore() reloads it.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        qputenv("HALVEX_COLLECTIONS_FILE", path("collections.json").toUtf8());
    }

    // Runs before each test. Removing "folderPanel" also drops the keys below it, such as
    // folderPanel/foldersOpen.
    void init()
    {
        appSettings()->remove("pinnedFolders");
        appSettings()->remove("folderPanel");
        freshStore();
    }

    void pinnedListHeightAndPins()
    {
        FolderPanel panel;
        // With nothing pinned the list still has one row, a placeholder without flags, so it can
        // be neither selected nor clicked as a folder.
        QCOMPARE(panel.pinnedListWidget()->height(), 30);
        QCOMPARE(panel.pinnedListWidget()->count(), 1);
        QCOMPARE(panel.pinnedListWidget()->item(0)->flags(), Qt::NoItemFlags);

        QDir().mkpath(path("Photos"));
        // The closing slash is dropped, so the first two calls give one pin. The third differs in
        // case and counts as another folder: three calls, two pins.
        panel.pin(path("Photos") + "/");
        panel.pin(path("Photos"));
        panel.pin(path("photos"));
        QCOMPARE(panel.pinned, QStringList({path("Photos"), path("photos")}));
        QCOMPARE(appSettings()->value("pinnedFolders").toStringList(), panel.pinned);
        panel.pin("/");
        // The root keeps its slash, since without it no text would be left to show.
        QCOMPARE(panel.pinnedListWidget()->item(2)->text(), QStringLiteral("/"));
        for (int i = 0; i < 6; ++i)
            panel.pin(path(QString("more%1").arg(i)));
        // Two spellings of Photos, the root and six more make 9 pins.
        QCOMPARE(panel.pinned.size(), 9);
        QCOMPARE(panel.pinnedListWidget()->height(), 212);
        panel.unpin("/");
        QCOMPARE(panel.pinned.size(), 8);

        QSignalSpy chosen(&panel, &FolderPanel::folderChosen);
        // Stands in for the folder dialog. The "/." is cleaned away, which gives a folder that is
        // pinned already: it is still reported as chosen, but the number of pins stays 8.
        panel.prompts.folder = [&](const QString &) { return path("Photos") + "/."; };
        panel.pinFolderDialog();
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), path("Photos"));
        QCOMPARE(panel.pinned.size(), 8);
    }

    // The first panel is destroyed at the end of the inner block, so whatever the second one knows
    // about folding must come from the settings.
    void foldingIsKeptOverARestart()
    {
        {
            FolderPanel panel;
            // Uses isHidden() and not isVisible(), because the panel is never shown and
            // isVisible() would be false either way.
            QVERIFY(!panel.foldersSection()->isHidden());
            panel.foldersHeaderButton()->click();
            panel.collectionsHeaderButton()->click();
            QVERIFY(panel.foldersSection()->isHidden());
            QVERIFY(panel.collectionsSection()->isHidden());
        }
        FolderPanel again;
        QVERIFY(again.foldersSection()->isHidden());
        QVERIFY(again.collectionsSection()->isHidden());
        // A checked header button means a folded section.
        QVERIFY(again.foldersHeaderButton()->isChecked());
        again.foldersHeaderButton()->click();
        QVERIFY(!again.foldersSection()->isHidden());
        QCOMPARE(appSettings()->value("folderPanel/foldersOpen").toBool(), true);
    }

    // A collection shows in the strip: a click on the folder it replaced
    // brings that folder back.
    void shownFolderChosenAgainAfterACollection()
    {
        QVERIFY(QDir().mkpath(path("again/a")));
        FolderPanel panel;
        panel.resize(300, 600);
        panel.show();
        QSignalSpy chosen(&panel, &FolderPanel::folderChosen);
        panel.showFolder(path("again/a"));
        const QModelIndex a = panel.folderModel()->index(path("again/a"));
        // The folder model reads the disk in the background, so the current index may settle some
        // time after showFolder().
        QTRY_COMPARE(panel.folderTreeView()->currentIndex(), a);
        panel.showCollection("c1");
        // The index has to be cleared here. The view reports a change of its current index, so
        // with the folder still current, choosing it again would change nothing and the click
        // would be lost.
        QVERIFY(!panel.folderTreeView()->currentIndex().isValid());
        panel.folderTreeView()->setCurrentIndex(a);
        // Exactly one report, from the choice in the tree; showFolder() and showCollection() added
        // none.
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), path("again/a"));
    }

    void followingStopsOnTheWheelOrAfterEightSeconds()
    {
        QVERIFY(QDir().mkpath(path("tree/a/b")));
        QVERIFY(QDir().mkpath(path("tree/a/.dot")));
        FolderPanel panel;
        panel.resize(300, 600);
        panel.show();
        QSignalSpy chosen(&panel, &FolderPanel::folderChosen);
        qint64 now = 0;
        // Replaces the clock, so the eight seconds can pass by setting a variable instead of
        // waiting.
        panel.followElapsed = [&] { return now; };

        panel.showFolder(path("tree/a/b"));
        QVERIFY(panel.following);
        const QModelIndex b = panel.folderModel()->index(path("tree/a/b"));
        QTRY_COMPARE(panel.folderTreeView()->currentIndex(), b);
        QCOMPARE(chosen.count(), 0); // showing never reports a pick

        // Dot folders stay out of the tree.
        const QModelIndex a = panel.folderModel()->index(path("tree/a"));
        QTRY_VERIFY(panel.folderModel()->rowCount(a) >= 1);
        QStringList listed;
        // Hidden rows are still in the model, so the view has to be asked which ones it shows.
        for (int row = 0; row < panel.folderModel()->rowCount(a); ++row)
            if (!panel.folderTreeView()->isRowHidden(row, a))
                listed << panel.folderModel()->fileName(panel.folderModel()->index(row, 0, a));
        QCOMPARE(listed, QStringList{"b"});

        // A delta of -120 is one notch of the wheel downwards. It is sent to the viewport because
        // that is the widget of a scroll area which receives wheel events.
        QWheelEvent wheel(QPointF(5, 5), panel.folderTreeView()->viewport()->mapToGlobal(QPointF(5, 5)), {},
                          {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(panel.folderTreeView()->viewport(), &wheel);
        QVERIFY(!panel.following);

        // Showing the same folder again does not start following again;
        // another folder does, until the clock passes 8 s.
        panel.showFolder(path("tree/a/b"));
        QVERIFY(!panel.following);
        panel.showFolder(path("tree/a"));
        QVERIFY(panel.following);
        // The clock counts milliseconds, so 8001 lies just past the limit. Showing the same folder
        // again then ends the following instead of renewing it.
        now = 8001;
        panel.showFolder(path("tree/a"));
        QVERIFY(!panel.following);
        QCOMPARE(chosen.count(), 0);

        // A pick in the tree is reported.
        panel.folderTreeView()->setCurrentIndex(b);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), path("tree/a/b"));
    }

    void collectionsTreeTextsAndExpansion()
    {
        // The second argument is the kind, as the tree below bears out: 0 for a set, 1 for a plain
        // collection, 2 for a smart one. The third is the id of the set it goes in, empty for the
        // top level.
        const QString set = collections::add("Travel", 0, QString());
        const QString other = collections::add("Family", 0, QString());
        const QString trip = collections::add("Trip", 1, set);
        QStringList twelve, forty;
        // The first 12 names go to one list and the other 28 to the second, which then also gets
        // the 12: 28 + 12 = 40. The two collections share those 12 pictures.
        for (int i = 0; i < 40; ++i)
            (i < 12 ? twelve : forty) << path(QString("pic%1.jpg").arg(i));
        forty << twelve.mid(0, 12);
        // The count is of the pictures that are there.
        for (const QString &file : forty) {
            // Opening for writing creates an empty file, which is enough for the picture to be
            // counted.
            QFile picture(file);
            QVERIFY(picture.open(QIODevice::WriteOnly));
        }
        collections::addFiles(trip, twelve);
        const QString best = collections::add("Best", 2, QString());
        // The list is written straight into the stored entry, so save() has to follow.
        collections::find(best)->files = forty; // the import fills smart collections
        collections::save();
        FolderPanel panel;
        QTreeWidget *tree = panel.collectionsTreeWidget();
        QVERIFY(texts(tree).contains("Trip  (12)"));
        QVERIFY(texts(tree).contains(QStringLiteral("✦ Best  (40)")));
        QVERIFY(itemOf(tree, best)->toolTip(0).contains("Import from ORVIK again"));
        // A new panel opens every set, even Family, which has nothing in it.
        QVERIFY(itemOf(tree, set)->isExpanded() && itemOf(tree, other)->isExpanded());

        QSignalSpy chosen(&panel, &FolderPanel::collectionChosen);
        emit tree->itemClicked(itemOf(tree, trip), 0);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(panel.currentCollection, trip);

        // A set shut by the user stays shut while another is open ...
        itemOf(tree, set)->setExpanded(false);
        // The rename goes to the store and not through the panel. The folding and the highlighted
        // entry must both outlast the refresh, so the items are looked up anew by id.
        collections::rename(trip, "Trip 2024");
        QVERIFY(!itemOf(tree, set)->isExpanded());
        QVERIFY(itemOf(tree, other)->isExpanded());
        QCOMPARE(tree->currentItem(), itemOf(tree, trip));
        // ... and with every set shut a rebuild opens them all.
        itemOf(tree, other)->setExpanded(false);
        panel.rebuildCollections();
        QVERIFY(itemOf(tree, set)->isExpanded() && itemOf(tree, other)->isExpanded());

        // Showing a folder clears the collection highlight.
        panel.showFolder(path("."));
        QVERIFY(panel.currentCollection.isNull());
        QVERIFY(!tree->currentItem());
    }

    // The empty tree's hint wraps to the panel's width instead of being cut
    // short: its row holds the wrapped lines, and the second line is drawn.
    void emptyCollectionsHintWraps()
    {
        FolderPanel panel;
        panel.resize(230, 700);
        panel.show();
        // The row's height depends on the laid-out width, so the window must be on screen before
        // it is measured.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTreeWidget *tree = panel.collectionsTreeWidget();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *hint = tree->topLevelItem(0);
        const QFontMetrics metrics(tree->font());
        const QRect row = tree->visualItemRect(hint);
        // Checks the ground for the rest: if the hint fitted on one line at this width, the test
        // would prove nothing about wrapping.
        QVERIFY2(metrics.horizontalAdvance(hint->text(0)) > row.width(),
                 "the panel is wide enough for one line");
        QVERIFY2(row.height() >= 2 * metrics.height(), qPrintable(QString::number(row.height())));
        const QImage shot = panel.grab().toImage();
        // Row rectangles are in viewport coordinates while the picture is of the whole panel, so
        // this offset is added to each point read.
        const QPoint origin = tree->viewport()->mapTo(&panel, QPoint(0, 0));
        // Sampled two pixels inside the row's top right corner and taken as the background that
        // drawn text must stand out from.
        const QColor ground = shot.pixelColor(origin + QPoint(row.right() - 2, row.top() + 2));
        int inked = 0;
        // Starts just below the middle of the row, where a hint cut to one line would leave little
        // or nothing drawn.
        for (int y = row.center().y() + 2; y < row.bottom() - 2; ++y)
            for (int x = row.left(); x < row.right(); ++x)
                inked +=
                    std::abs(shot.pixelColor(origin + QPoint(x, y)).lightness() - ground.lightness()) > 30;
        QVERIFY2(inked > 20, qPrintable(QStringLiteral("%1 pixels of the second line drawn").arg(inked)));
        // Wider, the hint needs fewer lines and its row shrinks with it.
        panel.resize(560, 700);
        // The rectangle is read again on each try, as the row is laid out anew after the resize;
        // "row" keeps the old height to compare with.
        QTRY_VERIFY(tree->visualItemRect(hint).height() < row.height());
    }

    void menusAndDialogs()
    {
        FolderPanel panel;
        QTreeWidget *tree = panel.collectionsTreeWidget();
        QCOMPARE(texts(tree), QStringList{"Click + for a collection, or to import ORVIK's"});

        QString answer = "   ";
        // The answer is captured by reference, so one prompt serves every dialog below and the
        // test just changes the variable before each call.
        panel.prompts.text = [&](const QString &, const QString &, const QString &) {
            return std::optional<QString>(answer);
        };
        // Three blanks count as no name, so nothing is added.
        panel.newCollectionDialog(false, QString());
        QVERIFY(collections::all().empty());

        answer = "Set";
        panel.newCollectionDialog(true, QString());
        // The blank name added nothing, so the first entry is the new set.
        const QString set = collections::all().front().id;
        answer = "Inner";
        panel.newCollectionDialog(true, set);
        answer = "Loose";
        QSignalSpy chosen(&panel, &FolderPanel::collectionChosen);
        panel.newCollectionDialog(false, QString());
        QCOMPARE(chosen.count(), 1);
        // A new plain collection is chosen at once, and the signal is where the test gets its id.
        const QString loose = chosen.at(0).at(0).toString();
        QCOMPARE(panel.currentCollection, loose);

        // Move to Set: a top-level entry cannot move to the top; a set lists
        // neither itself nor the sets inside it.
        std::unique_ptr<QMenu> looseMenu(panel.buildCollectionMenu(loose));
        QVERIFY(!actionNamed(looseMenu.get(), "(Top level)")->isEnabled());
        QVERIFY(actionNamed(looseMenu.get(), "Inner"));
        QVERIFY(!actionNamed(looseMenu.get(), "Send to ORVIK")->isEnabled()); // no catalog
        std::unique_ptr<QMenu> setMenu(panel.buildCollectionMenu(set));
        // Inner lies within Set, so offering it as a target would let a set be moved into its own
        // contents. The menu of Loose does list it.
        QVERIFY(!actionNamed(setMenu.get(), "Inner"));
        QVERIFY(actionNamed(setMenu.get(), "New Set Here…"));
        QVERIFY(actionNamed(setMenu.get(), "Delete Set…"));

        // The built menus belong to the caller, hence the unique_ptr.
        std::unique_ptr<QMenu> add(panel.buildAddCollectionMenu());
        QAction *import = actionNamed(add.get(), "Import from ORVIK");
        QVERIFY(!import->isEnabled());
        QCOMPARE(import->toolTip(), QStringLiteral("ORVIK's library was not found on this computer"));
        QVERIFY(!actionNamed(add.get(), "Send All to ORVIK")->isEnabled());

        QString question;
        panel.prompts.confirm = [&](const QString &, const QString &q) {
            question = q;
            return true;
        };
        // This menu was built before the prompt was replaced; the prompt is looked up when the
        // action runs, so the new one is asked.
        actionNamed(setMenu.get(), "Delete Set…")->trigger();
        QVERIFY(question.contains("the set “Set” and every collection in it"));
        // Deleting Set takes Inner with it: of the three entries just Loose is left.
        QCOMPARE(collections::all().size(), std::size_t(1));
    }

    void importThenSendOnTheFixtureCatalog()
    {
        // init() has already set up a store without a catalog; this replaces it before the panel
        // and its menus are built.
        freshStore(true);
        FolderPanel panel;
        QStringList told;
        // Puts each message on one line as warning|title|text, the warning as 0 or 1, so a check
        // of the beginning covers both kind and title.
        panel.prompts.tell = [&](bool warning, const QString &title, const QString &text) {
            told << QString("%1|%2|%3").arg(warning).arg(title, text);
        };
        std::unique_ptr<QMenu> add(panel.buildAddCollectionMenu());
        actionNamed(add.get(), "Import from ORVIK")->trigger();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith("0|Import from ORVIK|"), qPrintable(told[0]));
        QVERIFY(!collections::all().empty());
        QVERIFY(panel.collectionsTreeWidget()->topLevelItemCount() > 0);

        const QString mine = collections::add("Mine", 1, QString());
        std::unique_ptr<QMenu> menu(panel.buildCollectionMenu(mine));
        actionNamed(menu.get(), "Send to ORVIK")->trigger();
        QCOMPARE(told.size(), 2);
        QVERIFY2(told[1].startsWith("0|Send to ORVIK|"), qPrintable(told[1]));
        // Asks the database file itself, so the check does not rest on what the panel reports.
        QCOMPARE(fixture::sqlite(path("catalog.db"), "SELECT count(*) FROM collections WHERE name = 'Mine';"),
                 QStringLiteral("1"));
        // The menu has to be built again: after the first sending, the entry for this collection
        // reads Sync instead of Send.
        std::unique_ptr<QMenu> again(panel.buildCollectionMenu(mine));
        actionNamed(again.get(), "Sync with ORVIK")->trigger();
        QCOMPARE(told.size(), 3);
        QVERIFY2(told[2].endsWith("|Already the same on both sides."), qPrintable(told[2]));

        // A catalog that cannot be read: the warning carries the report.
        qputenv("HALVEX_ORVIK_CATALOG", path("missing/catalog.db").toUtf8());
        // Built after the variable has changed. A disabled action ignores trigger(), so the fourth
        // message also shows that the import stays enabled for a path with no file behind it.
        std::unique_ptr<QMenu> broken(panel.buildAddCollectionMenu());
        actionNamed(broken.get(), "Import from ORVIK")->trigger();
        QCOMPARE(told.size(), 4);
        QVERIFY2(told[3].startsWith("1|Import from ORVIK|ORVIK's library"), qPrintable(told[3]));
    }
};

QTEST_MAIN(TestFolderPanel)
#include "tst_folderpanel.moc"
