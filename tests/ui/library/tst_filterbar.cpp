// The search popup, the filter rule bar with its pickers and keyword tree,
// and the saved rule sets, on a filmstrip of pictures whose facts are known
// (written by ExifTool on our own JPEGs).

#include "library/IsolatedFolders.h"

#include "library/RuleSets.h"
#include "platform/AppSettings.h"
#include "ui/library/Filmstrip.h"
#include "ui/AskText.h"
#include "ui/library/FilterBuilder.h"
#include "ui/library/SearchPopup.h"
#include "ui/library/ValueTallies.h"

#include <QApplication>
#include <QImage>
#include <QInputDialog>
#include <QTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QInputDialog>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Takes the texts in display order, headings and placeholder rows included, so one comparison
// covers both what the popup lists and what it leaves out.
QStringList rows(const SearchPopup &popup)
{
    QStringList out;
    for (int i = 0; i < popup.list->count(); ++i)
        out.append(popup.list->item(i)->text());
    return out;
}

// With no arguments the picture stays a plain grey JPEG and ExifTool is not started. Otherwise the
// tags are written into the saved file in place.
void writePicture(const QString &path, const QStringList &exiftoolArguments)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QVERIFY(image.save(path, "JPEG"));
    if (exiftoolArguments.isEmpty())
        return;
    QProcess tool;
    // Without -overwrite_original ExifTool would leave a backup copy beside each picture, in the
    // very folder the strip is going to list.
    tool.start("exiftool", QStringList{"-q", "-overwrite_original"} + exiftoolArguments + QStringList{path});
    // The wait also fails when the program could not be started, so a missing tool shows up here
    // and not as an odd exit code.
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
}

} // namespace

class FilterBarTest : public QObject {
    Q_OBJECT
    IsolatedFolders m_folders;

private slots:
    // Drives the popup without a filter bar: entries are set by hand, refill() builds the rows,
    // and typing in the edit narrows them without another call to refill().
    void popupFindsEveryWord()
    {
        QWidget host;
        auto *popup = new SearchPopup(&host);
        // Each entry is a label, the value behind it, a count and a heading flag. A count of -1 is
        // left off the row, while 0 is a real count and is shown, as on the R6.
        popup->entries = {{"Cameras", {}, -1, true},
                          {"Canon EOS R5", "r5", 12, false},
                          {"Canon EOS R6", "r6", 0, false},
                          {"Lenses", {}, -1, true},
                          {"RF 24-70", "rf", -1, false}};
        popup->refill();
        QCOMPARE(rows(*popup),
                 QStringList({"CAMERAS", "Canon EOS R5    12", "Canon EOS R6    0", "LENSES", "RF 24-70"}));
        // Every typed word must occur in the label, in any case: "can" fits both cameras but "r5"
        // just one. A heading stays while an entry under it matches, so CAMERAS is kept and LENSES
        // goes.
        popup->edit->setText("can r5");
        QCOMPARE(rows(*popup), QStringList({"CAMERAS", "Canon EOS R5    12"}));
        // The 12 in the R5's row is its count, not part of its label, so the search must not find
        // it.
        popup->edit->setText("12");
        QCOMPARE(rows(*popup), QStringList({"No matches"}));
        // Set before the text changes, because the new text is what rebuilds the rows and adds the
        // offer.
        popup->offerTyped = true;
        popup->edit->setText("  new one ");
        QCOMPARE(rows(*popup), QStringList({"Use “new one”"}));
        QSignalSpy picked(popup, &SearchPopup::picked);
        QTest::keyClick(popup->edit, Qt::Key_Return);
        QCOMPARE(picked.size(), 1);
        // The signal carries the trimmed text itself, not the row's label with "Use" and the
        // quotes around it.
        QCOMPARE(picked[0][0].toString(), QString("new one"));

        // A popup without entries says something other than a search without hits, and its
        // placeholder row cannot be picked.
        auto *empty = new SearchPopup(&host);
        empty->refill();
        QCOMPARE(rows(*empty), QStringList({"Nothing in these pictures"}));
        QSignalSpy none(empty, &SearchPopup::picked);
        empty->pick(0);
        QCOMPARE(none.size(), 0);

        auto *many = new SearchPopup(&host);
        for (int i = 0; i < 30; ++i)
            many->entries.push_back({QString("entry %1").arg(i), QString::number(i), -1, false});
        many->refill();
        QCOMPARE(many->neededHeight(), 360);
        QWidget anchor;
        anchor.resize(100, 20);
        anchor.show();
        many->popUnder(&anchor);
        QCOMPARE(many->height(), 360);
        QCOMPARE(many->width(), 280);
        // The QPointer turns null when the popup is deleted. The first Escape just clears the
        // text; the second, on an empty edit, closes the popup for good. The deletion may need the
        // event loop, hence the retrying check.
        QPointer<SearchPopup> alive(many);
        many->edit->setText("x");
        QTest::keyClick(many->edit, Qt::Key_Escape);
        QCOMPARE(many->edit->text(), QString());
        QTest::keyClick(many->edit, Qt::Key_Escape);
        QTRY_VERIFY(!alive);
    }

    // The two paths differ in case and in a space before the bar, yet have to meet in one branch,
    // while the flat keywords are counted beside them.
    void tallyCountsBranchesOncePerPicture()
    {
        library::Facts dog, cat, flat;
        dog.hierarchy = {"Animals|Dog"};
        dog.keywords = {"Dog", "sea"};
        cat.hierarchy = {"animals |Cat"};
        cat.keywords = {"Cat"};
        flat.keywords = {"sky"};
        flat.caption = QString(100, 'c');
        const tally::Tallies t = tally::tallyPictures(
            {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, {{"/p/a.jpg", dog}, {"/p/b.jpg", cat}, {"/p/c.jpg", flat}});
        // The keywords "Dog" and "Cat" are already the ends of the two paths, so they add no rows
        // of their own: 2 paths + 2 flat keywords = 4.
        const QList<tally::ValueCount> hierarchy = t.value("hierarchy");
        QCOMPARE(hierarchy.size(), 4); // both paths, then "sea" and "sky" uncovered
        // Branch keys are trimmed, lower-cased and led by a bar, so "Animals" and "animals " share
        // "|animals". One picture each from a.jpg and b.jpg makes 2; c.jpg has no path.
        QCOMPARE(t.value("branch").first(), (tally::ValueCount{"|animals", 2}));
        // The caption of 100 characters is cut to 80 for the list.
        QCOMPARE(t.value("caption").first().value.size(), 80);
        QCOMPARE(t.value("type").first(), (tally::ValueCount{"JPG", 3}));
        const auto known = tally::knownValues({{"a", dog}, {"b", flat}, {"c", cat}});
        QVERIFY(!known.value("keywords").contains(""));
    }

    void rulesReachTheStripAndTheTree()
    {
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("ExifTool is not installed");
        QTemporaryDir dir;
        // Only a.jpg has a position and only b.jpg has Cat; c.jpg has neither. The filters below
        // tell the three apart by this.
        writePicture(dir.path() + "/a.jpg",
                     {"-GPSLatitude=41.4610", "-GPSLatitudeRef=N", "-GPSLongitude=80.8063",
                      "-GPSLongitudeRef=W", "-XMP-lr:HierarchicalSubject=Animals|Dog",
                      "-XMP-dc:Subject=Dog"});
        writePicture(dir.path() + "/b.jpg",
                     {"-XMP-lr:HierarchicalSubject=Animals|Cat", "-XMP-dc:Subject=Cat"});
        writePicture(dir.path() + "/c.jpg", {});
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *strip = new Filmstrip;
        auto *bar = new FilterBuilder(strip);
        layout->addWidget(bar);
        layout->addWidget(strip);
        // The bar does not filter by itself: its signal carries the "any" flag and the list of
        // queries, and this connection hands both to the strip.
        connect(bar, &FilterBuilder::changed, strip, &Filmstrip::setFilters);
        window.resize(1100, 400);
        window.show();
        strip->setSubfolders(false);
        strip->setFolder(dir.path());
        // The facts arrive after setFolder() returns. The rules wait for all three, since the tree
        // and the filters are checked against them.
        QTRY_COMPARE(strip->facts().size(), 3);

        // A new rule opens its field menu; Has GPS emits its query at once.
        QSignalSpy changed(bar, &FilterBuilder::changed);
        bar->addRule();
        // A rule without a field has no query yet, so adding it must not disturb the strip.
        QCOMPARE(changed.size(), 0);
        SearchPopup *fields = nullptr;
        QTRY_VERIFY((fields = bar->findChild<SearchPopup *>()) && fields->isVisible());
        fields->edit->setText("Has GPS");
        fields->pick(fields->list->currentRow());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][1].toStringList(), QStringList{"has:gps"});
        QTRY_COMPARE(strip->shownPaths(), QStringList{dir.path() + "/a.jpg"});

        // The keyword tree: Animals (2) with Cat and Dog, Cat first.
        auto *keywords = bar->findChildren<QToolButton *>().at(1);
        // Guards the position used to find the button: if the bar's buttons change order, it fails
        // here and not in the tree.
        QCOMPARE(keywords->text(), QString("Keywords ▾"));
        bar->showKeywordTree(keywords);
        QTreeWidget *tree = nullptr;
        // The tree fills after it opens, so the check repeats until Animals has both children.
        QTRY_VERIFY((tree = bar->findChild<QTreeWidget *>()) && tree->topLevelItemCount() > 0 &&
                    tree->topLevelItem(0)->childCount() == 2);
        QTreeWidgetItem *animals = tree->topLevelItem(0);
        QCOMPARE(animals->text(0), QString("Animals"));
        QCOMPARE(animals->text(1), QString("2"));
        QCOMPARE(animals->child(0)->text(0), QString("Cat"));
        QCOMPARE(animals->child(1)->text(0), QString("Dog"));
        emit tree->itemClicked(animals->child(0), 0);
        QCOMPARE(bar->ruleCount(), 2);
        QCOMPARE(changed.last()[1].toStringList().size(), 2);
        // The rules are joined by "and": a.jpg has a position but Dog, b.jpg has Cat but no
        // position, so nothing is left.
        QTRY_COMPARE(strip->shownPaths(), QStringList());

        // Saved as a set through the builder's own question, whose dialog is
        // wide enough to show its whole title; the rules come back as they
        // were.
        int dialogWidth = 0, titleNeeds = 0;
        // Must be armed before saveRuleSet(), which blocks in its modal dialog. The timer fires
        // inside that dialog's event loop, measures it while it is open, then answers and lets the
        // call return.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QString("Save Collection"));
            dialogWidth = dialog->width();
            titleNeeds = widthForTitle(dialog, dialog->windowTitle());
            dialog->setTextValue("  both  ");
            dialog->accept();
        });
        bar->saveRuleSet();
        QVERIFY2(dialogWidth >= titleNeeds, qPrintable(QStringLiteral("%1 < %2").arg(dialogWidth).arg(titleNeeds)));
        const QByteArray stored = appSettings()->value("library/collections").toByteArray();
        // Compared byte for byte because this is the form kept in the settings. QJsonObject writes
        // its keys in alphabetical order, and the name has lost the blanks typed around it.
        QCOMPARE(stored,
                 QByteArray(
                     R"([{"any":false,"name":"both","rules":[{"field":"gps","op":0,"value":"","value2":""},)"
                     R"({"field":"keyword","op":0,"value":"Cat","value2":""}]}])"));
        // The same two rules with "any" switched on now mean "or", so a.jpg passes by its position
        // and b.jpg by Cat: 2 pictures.
        QJsonObject set = library::readSavedRuleSets().at(0).toObject();
        set["any"] = true;
        changed.clear();
        bar->applyRuleSet(set);
        // Applying a set of two rules reports once, not once for each rule.
        QCOMPARE(changed.size(), 1);
        QVERIFY(changed[0][0].toBool());
        QVERIFY(bar->summary().contains("   or   "));
        QTRY_COMPARE(strip->shownPaths().size(), 2);
    }

    void ruleSetMenuReadsBadJsonAsNone()
    {
        appSettings()->setValue("library/collections", QByteArray("{not json"));
        Filmstrip strip;
        FilterBuilder bar(&strip);
        bar.show();
        auto *sets = bar.findChildren<QToolButton *>().at(2);
        QStringList texts;
        // showRuleSetMenu() blocks while its menu is open, so the reading is scheduled beforehand.
        // Closing the menu lets the call return; had no menu opened, the list would stay empty and
        // fail the comparison.
        QTimer::singleShot(100, [&texts] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions())
                    texts.append(action->isSeparator()
                                     ? QStringLiteral("-")
                                     : action->text() + (action->isEnabled() ? "" : " (off)"));
                menu->close();
            }
        });
        bar.showRuleSetMenu(sets);
        // Unreadable settings give the same menu as no saved sets. The save entry is off as well,
        // as no rule was added to this bar.
        QCOMPARE(texts,
                 QStringList({"None saved yet (off)", "-", "Save These Rules as a Collection… (off)"}));
    }
};

QTEST_MAIN(FilterBarTest)
#include "tst_filterbar.moc"
