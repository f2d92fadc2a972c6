// The develop panel on the real Document over the scripted engine: the build
// sequence, the edit path with masks, tabs, search, solo and order, user
// panels, the header, and the panels built so far. Widgets are stacked as
// the main window stacks them: header, panel top, then the scroll area.

#include "document/DocumentRig.h"
#include "document/IsolatedFolders.h"
#include "ui/inspector/InspectorColumn.h"

#include "document/RawEngines.h"
#include "platform/AppSettings.h"
#include "ui/Choice.h"
#include "ui/HistogramView.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/inspector/Inspector.h"
#include "ui/inspector/PanelTexts.h"
#include "ui/inspector/PhotoFacts.h"
#include "ui/inspector/UserPanels.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A mask with a look of its own, for the edit path's routing.
LocalMask maskWith(const std::string &id, const std::string &effect = {})
{
    LocalMask m;
    m.id = id;
    // The angle brackets and the ampersand show whether a label treats the name as rich text; the
    // banner test looks for this exact string.
    m.name = "Mask <1> & co";
    m.shape = LocalMask::Brush;
    m.effect = effect;
    // Seven differs both from the picture's own vibrance in the scoping test (3) and from the
    // default of 0, so a reading tells whose value it is.
    m.look.vibrance = 7;
    return m;
}

} // namespace

// Every test function, and every data row of one, runs between its own init() and cleanup(). A
// test sets stored settings and the engine script first, then builds a Column on the rig's
// document. Settings that shape the column have to be stored before it is built.
class InspectorTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    // Held by pointer so that init() can make a new document for each run. A test's Column is a
    // local that refers to this document, so it is gone before cleanup() destroys the rig.
    std::unique_ptr<DocumentRig> rig;

    // Settings outlive a single test, so an order, tab or histogram mode stored by one would
    // change the column that the next one builds. A test that stores a further key read by the
    // panel has to add it here.
    void freshSettings()
    {
        AppSettings *s = appSettings();
        for (const char *key : {"toolCollections", "toolCollection", "userPanels", "sectionOrder",
                                "soloSections", "histogram/shows", "vocabulary", "profileDocked"})
            s->remove(QString::fromLatin1(key));
    }

    // Call it from a running test: the name is made from the current test function and data tag,
    // which gives each data row a picture of its own.
    bool openPicture() { return rig->open(testPictureName()); }

private slots:
    // Qt Test runs this once before the first init(), so the folders are redirected into the
    // temporary root before any settings are cleared or any rig is built.
    void initTestCase()
    {
        isolateFolders(root.path());
        qputenv("HALVEX_PRESETS_DIR", QDir(root.path()).filePath("presets").toUtf8());
    }

    // The settings are cleared before the rig is built, so the document too starts without values
    // left by an earlier test.
    void init()
    {
        freshSettings();
        DocumentRig::Options options;
        options.pictures = root.path();
        rig = std::make_unique<DocumentRig>(options);
    }
    // Qt Test calls this after the test function has returned, whether it passed or failed.
    void cleanup() { rig.reset(); }

    // --- build sequence ---
    void buildStepsReportProgress()
    {
        // The callback runs while the Column constructor builds the panel, so the list is complete
        // by the next statement.
        std::vector<std::pair<double, QString>> calls;
        Column c(*rig->doc,
                 [&](double f, const char *text) { calls.emplace_back(f, QString::fromLatin1(text)); });
        QCOMPARE(calls.size(), std::size_t(36));
        // The fraction counts finished steps: the first call gives 1/36 and the last exactly 1, so
        // a progress bar ends full.
        for (std::size_t k = 0; k < calls.size(); ++k)
            QCOMPARE(calls[k].first, (k + 1) / 36.0);
        // Two different steps, the 15th and the 32nd, report the same text, so a step cannot be
        // identified by its text alone.
        QCOMPARE(calls[14].second, QStringLiteral("Effects"));
        QCOMPARE(calls[31].second, QStringLiteral("Effects"));
        // There are 37 sections for 36 reported steps, so the two numbers are checked separately.
        // Adding a section may change one or both.
        QCOMPARE(c.inspector->sections().size(), std::size_t(37));
        // After the first turn of the event loop HDR Tone sits under the mask header.
        QTest::qWait(0);
        QCOMPARE(c.layoutKeys().first(), QStringLiteral("HDR Tone"));
        // layoutKeys() lists sections alone and cannot show what stands before the first one. The
        // index in the parent's layout can: 1 means that one item comes ahead of HDR Tone.
        auto *layout = static_cast<QVBoxLayout *>(c.section("HDR Tone")->parentWidget()->layout());
        QCOMPARE(layout->indexOf(c.section("HDR Tone")), 1);
        // Every panel is built: none says it is still to come.
        QVERIFY(!c.inspector->findChild<QLabel *>("pendingPanel"));
    }

    void profileDockedSitsBelowHdrTone()
    {
        // Stored before the column is built; the turn of the event loop after that lets the
        // delayed placing of the top sections happen before the order is read.
        appSettings()->setValue("profileDocked", true);
        Column c(*rig->doc);
        QTest::qWait(0);
        QCOMPARE(c.layoutKeys().mid(0, 2), (QStringList{"HDR Tone", "Profile"}));
    }

    void sectionSwitchEditsPanelsOff()
    {
        QVERIFY(openPicture());
        Column c(*rig->doc);
        Section *dehaze = c.section("Dehaze");
        QVERIFY(dehaze->header()->onOff());
        QVERIFY(!c.section("Presets")->header()->onOff());
        // The signal is emitted directly, which tests the path from the section to the recipe
        // without depending on how the header draws or handles its switch.
        emit dehaze->switched(false);
        QCOMPARE(rig->doc->currentLook().recipe.panelsOff, std::vector<std::string>{"Dehaze"});
        // The list names Dehaze twice. Switching the section on has to remove both entries, as a
        // single one left behind would keep it off.
        rig->edit([](Recipe &r) { r.panelsOff = {"Dehaze", "Basic", "Dehaze"}; });
        emit dehaze->switched(true);
        QCOMPARE(rig->doc->currentLook().recipe.panelsOff, std::vector<std::string>{"Basic"});
    }

    // --- the edit path ---
    void boundControlsMakeOneEdit_data()
    {
        // Each row names a slider by section and label, the value to set, and a function that
        // makes the expected change on a copy of the recipe.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("control");
        QTest::addColumn<double>("value");
        QTest::addColumn<std::function<void(Recipe &, double)>>("expected");
        using F = std::function<void(Recipe &, double)>;
        QTest::newRow("dehaze") << "Dehaze"
                                << "Dehaze" << -40.0 << F([](Recipe &r, double v) { r.dehaze = v; });
        QTest::newRow("vibrance") << "Presence"
                                  << "Vibrance" << 25.0 << F([](Recipe &r, double v) { r.vibrance = v; });
        QTest::newRow("color contrast")
            << "Presence"
            << "Color Contrast" << -12.0 << F([](Recipe &r, double v) { r.colorContrast = v; });
        QTest::newRow("dynamic range amount")
            << "Dynamic Range"
            << "Amount" << 30.0 << F([](Recipe &r, double v) { r.dynamicRange.amount = v; });
        QTest::newRow("smart contrast")
            << "Dynamic Range"
            << "Smart contrast" << -5.0 << F([](Recipe &r, double v) { r.dynamicRange.smartContrast = v; });
        // This row expects two fields to change: moving the slider also turns automatic exposure
        // off. Because the whole recipe is compared, setting the value alone would fail.
        QTest::newRow("exposure takes over from auto") << "Negative Exposure"
                                                       << "Exposure" << 1.25 << F([](Recipe &r, double v) {
                                                              r.exposureEV = v;
                                                              r.autoExposure = false;
                                                          });
        QTest::newRow("filmic fill") << "Profile"
                                     << "Fill amount" << 60.0
                                     << F([](Recipe &r, double v) { r.filmicHighlights.fillAmount = v; });
    }
    // Moves one slider and checks four things: one change signal, a recipe that differs in nothing
    // but the expected fields, one new undo step, and a refresh that does not write back.
    void boundControlsMakeOneEdit()
    {
        QFETCH(QString, section);
        QFETCH(QString, control);
        QFETCH(double, value);
        QFETCH(std::function<void(Recipe &, double)>, expected);
        QVERIFY(openPicture());
        Column c(*rig->doc);
        ParamSlider *s = c.slider(section, control);
        QVERIFY2(s, qPrintable(control));
        // A copy, not a reference, because the document's own recipe is about to change and this
        // is what the expected result is built from.
        const Recipe before = rig->doc->currentLook().recipe;
        const std::size_t steps = rig->doc->editHistory().undoList().size();
        // Created after the column, so signals sent while the panel was being built are not
        // counted.
        QSignalSpy changed(rig->doc.get(), &Document::changed);
        s->setValueAndEmit(value);
        QCOMPARE(changed.count(), 1);
        Recipe want = before;
        expected(want, value);
        // Comparing whole recipes also catches a control that writes to a neighbouring field,
        // which a check of the one value would miss.
        QVERIFY(rig->doc->currentLook().recipe == want);
        // The undo step stays open for a while after the edit, so the test waits for it to close
        // before counting the steps.
        QVERIFY(QTest::qWaitFor([&] { return !rig->doc->editHistory().stepOpen(); }, 3000));
        QCOMPARE(rig->doc->editHistory().undoList().size(), steps + 1);
        // A refresh shows the value and starts no edit.
        changed.clear();
        // The refresh sets the slider from the recipe. If that counted as user input, every
        // refresh would make a new edit, which the cleared spy would show.
        c.inspector->refresh();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(s->value(), value);
    }

    void maskScopedValuesFollowTheMask()
    {
        QVERIFY(openPicture());
        // Picture and mask get different vibrance values, 3 and 7, so the reading below shows
        // which of the two the slider is bound to.
        rig->edit([](Recipe &r) {
            r.vibrance = 3;
            r.masks = {maskWith("M1"), maskWith("H1", "highlights")};
        });
        Column c(*rig->doc);
        c.inspector->setEditedMask("M1");
        QCOMPARE(c.slider("Presence", "Vibrance")->value(), 7.0);
        // Color Contrast belongs to the picture as a whole, so its slider is hidden while a mask
        // is edited.
        QVERIFY(c.slider("Presence", "Color Contrast")->isHidden());
        c.slider("Presence", "Vibrance")->setValueAndEmit(40);
        // This reference is used just for the two checks that follow; after the next edit the
        // recipe is fetched from the document again.
        const Recipe &r = rig->doc->currentLook().recipe;
        QCOMPARE(r.vibrance, 3.0);
        QCOMPARE(r.masks[0].look.vibrance, 40.0);
        // The slider is hidden but can still emit. With M1 edited its value goes to the picture's
        // field (22), and the mask keeps its vibrance of 40.
        c.slider("Presence", "Color Contrast")->setValueAndEmit(22);
        QCOMPARE(rig->doc->currentLook().recipe.colorContrast, 22.0);
        QCOMPARE(rig->doc->currentLook().recipe.masks[0].look.vibrance, 40.0);
        // A highlight layer is edited as the picture.
        c.inspector->setEditedMask("H1");
        // H1 carries the "highlights" effect, so editing it does not redirect the slider: the
        // picture's vibrance becomes -9 and the mask's own look stays at 7.
        c.slider("Presence", "Vibrance")->setValueAndEmit(-9);
        QCOMPARE(rig->doc->currentLook().recipe.vibrance, -9.0);
        QCOMPARE(rig->doc->currentLook().recipe.masks[1].look.vibrance, 7.0);
    }

    void maskEditingFollowsSelectionAndEndsWhenGone()
    {
        QVERIFY(openPicture());
        rig->edit([](Recipe &r) {
            r.masks = {maskWith("M1"), maskWith("M2"), maskWith("H1", "highlights")};
        });
        Column c(*rig->doc);
        c.inspector->setEditedMask("M1");
        auto *banner = c.inspector->collectionsWidget->findChild<QLabel *>("maskBanner");
        // The banner label sits in a container, and it is the container that is shown and hidden,
        // so the parent is what has to be checked.
        QVERIFY(!banner->parentWidget()->isHidden());
        // Outside text shows literally.
        QVERIFY(banner->text().contains("Mask <1> & co"));
        // Plain text format is what keeps the name literal: with automatic detection, a name
        // holding something like a tag could be drawn as markup.
        QCOMPARE(banner->textFormat(), Qt::PlainText);
        // Selecting another mask in the document moves the editing along with it, with no call to
        // the inspector.
        rig->doc->selectMask("M2");
        QCOMPARE(c.inspector->editedMask(), std::string("M2"));
        // A highlight layer has no panel values of its own to edit, so selecting it leaves the
        // editing on M2.
        rig->doc->selectMask("H1");
        QCOMPARE(c.inspector->editedMask(), std::string("M2"));
        // Index 1 is M2, the mask being edited. Its removal has to end mask editing by itself, or
        // the sliders would stay bound to a mask that no longer exists.
        rig->edit([](Recipe &r) { r.masks.erase(r.masks.begin() + 1); });
        QVERIFY(c.inspector->editedMask().empty());
        QVERIFY(banner->parentWidget()->isHidden());
        QVERIFY(c.shownSections().contains("Dehaze"));
    }

    void resetPresenceLeavesThePictureWideContrast()
    {
        // Reset Presence with a mask edited resets the mask's Vibrance and
        // Saturation only: Color Contrast is the picture's and stays.
        QVERIFY(openPicture());
        // The mask starts with vibrance 7 from maskWith() and saturation 11, the picture with
        // Color Contrast 15, so all three values of the section are away from zero.
        rig->edit([](Recipe &r) {
            r.noFilm = false;
            r.colorContrast = 15;
            r.masks = {maskWith("M1")};
            r.masks[0].look.saturation = 11;
        });
        Column c(*rig->doc);
        c.inspector->setEditedMask("M1");
        auto *reset = c.section("Presence")->findChild<LinkButton *>();
        QVERIFY(!reset->isHidden());
        reset->click();
        const Recipe &r = rig->doc->currentLook().recipe;
        QCOMPARE(r.colorContrast, 15.0);
        QCOMPARE(r.masks[0].look.vibrance, 0.0);
        QCOMPARE(r.masks[0].look.saturation, 0.0);
        // The link is hidden again although the picture's Color Contrast is still 15: with a mask
        // edited, its visibility depends on the mask's values alone.
        QVERIFY(reset->isHidden());
        // Without a mask it resets all three.
        c.inspector->setEditedMask({});
        // With no mask edited the same link acts on the picture and brings 15 back to 0.
        reset->click();
        QCOMPARE(rig->doc->currentLook().recipe.colorContrast, 0.0);
    }

    void testSwitchesOpenAMaskAndAUserPanel()
    {
        // The mask named by the switch is opened once a picture holding it shows.
        qputenv("HALVEX_TEST_MASK_TOOLS", "M1");
        qputenv("HALVEX_TEST_USER_PANEL", "0");
        // Both section lists of the panel hold the same key, so the expected result does not
        // depend on the editing mode the picture opens in.
        saveUserPanels({UserPanel{"Light work", QColor("#336699"), {"Dehaze"}, {"Dehaze"}}});
        Column c(*rig->doc);
        qunsetenv("HALVEX_TEST_MASK_TOOLS");
        qunsetenv("HALVEX_TEST_USER_PANEL");
        QVERIFY(openPicture());
        rig->edit([](Recipe &r) { r.masks = {maskWith("M1")}; });
        // The switch names a mask that does not exist until the edit above adds it, and the
        // inspector reacts later from the event loop, hence the waits.
        QVERIFY(QTest::qWaitFor([&] { return c.inspector->editedMask() == "M1"; }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return c.shownSections() == QStringList{"Dehaze"}; }, 3000));
    }

    // --- tabs, search, solo, order ---
    void tabsReadTheirStoredOrder_data()
    {
        // Each row gives the stored order and current tab, then the tab names and the selected tab
        // they should lead to. The tabs carry the ids 0 to 5 in the order of the first row.
        QTest::addColumn<QString>("order");
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("currentName");
        QTest::newRow("none") << QString() << QVariant()
                              << QStringList{"All", "Film", "Crop", "Color", "Light", "Presets"} << "All";
        // The listed ids come first and the missing ones follow in ascending order: 4, 1, then 0,
        // 2, 3, 5. The stored tab 9 is too large and falls on Presets, the last one.
        QTest::newRow("4,1") << "4,1" << QVariant(9)
                             << QStringList{"Light", "Film", "All", "Crop", "Color", "Presets"} << "Presets";
        // The 7 is out of range and dropped, and the x reads as 0, which puts All first. Then
        // comes 2; the second 2 and the final 0 are repeats and are skipped. The rest, 1, 3, 4 and
        // 5, follow. A negative current tab falls on All.
        QTest::newRow("7,x,2,2,0") << "7,x,2,2,0" << QVariant(-3)
                                   << QStringList{"All", "Crop", "Film", "Color", "Light", "Presets"}
                                   << "All";
    }
    void tabsReadTheirStoredOrder()
    {
        QFETCH(QString, order);
        QFETCH(QVariant, current);
        QFETCH(QStringList, names);
        QFETCH(QString, currentName);
        // An empty order, like an invalid current value, leaves its key unset, so the first row
        // tests the defaults and not an empty stored value.
        if (!order.isEmpty())
            appSettings()->setValue("toolCollections", order);
        if (current.isValid())
            appSettings()->setValue("toolCollection", current);
        Column c(*rig->doc);
        QCOMPARE(c.tabNames(), names);
        QCOMPARE(c.tabs()->tabText(c.tabs()->currentIndex()), currentName);
    }

    void tabsListTheirSections()
    {
        QVERIFY(openPicture());
        // Film mode, because some of the sections checked below, such as Negative Exposure and
        // Film & Paper, are not shown in the other mode.
        rig->edit([](Recipe &r) { r.noFilm = false; });
        Column c(*rig->doc);
        const auto choose = [&](const QString &name) {
            for (int i = 0; i < c.tabs()->count(); ++i)
                if (c.tabs()->tabText(i) == name)
                    c.tabs()->setCurrentIndex(i);
        };
        choose("Light");
        // The setting holds the tab's id. Here the tabs are in their default order, so Light's id
        // and its position are both 4.
        QCOMPARE(appSettings()->value("toolCollection").toInt(), 4);
        QStringList light = c.shownSections();
        for (const char *key : {"Basic", "Presence", "Edge Cleanup", "Spot Removal", "Negative Exposure",
                                "White Balance", "History", "Dehaze"})
            QVERIFY2(light.contains(key), key);
        QVERIFY(!light.contains("Output") && !light.contains("Film & Paper"));
        // Closed first, so that the check after choosing the tab proves that the Presets tab opens
        // its section.
        c.section("Presets")->setExpanded(false);
        choose("Presets");
        QVERIFY(c.section("Presets")->isExpanded());
        // A mask narrows every tab to the nine mask sections.
        rig->edit([](Recipe &r) { r.masks = {maskWith("M1")}; });
        choose("Film");
        c.inspector->setEditedMask("M1");
        QStringList masked = c.shownSections();
        // shownSections() follows the layout and maskSections() an order of its own, so both are
        // sorted to compare the sets alone.
        masked.sort();
        QStringList nine = maskSections();
        nine.sort();
        QCOMPARE(masked, nine);
        // Ending mask editing has to bring back the list of the tab chosen earlier, Film, not the
        // list of All.
        c.inspector->setEditedMask({});
        QVERIFY(c.shownSections().contains("Film & Paper"));
        // Dragging Light to the front stores the new order.
        c.tabs()->moveTab(4, 0);
        QCOMPARE(appSettings()->value("toolCollections").toString(), QStringLiteral("4,0,1,2,3,5"));
    }

    void searchOpensAndLightsThenRestores()
    {
        QVERIFY(openPicture());
        Column c(*rig->doc);
        Section *wb = c.section("White Balance");
        // Closed before searching, so the test can see the search open the section and, at the
        // end, close it again.
        wb->setExpanded(false);
        const QStringList before = c.shownSections();
        auto *box = c.inspector->collectionsWidget->findChild<QLineEdit *>();
        // Typed in capitals, while the label reads "Tint", to show that case does not matter.
        QTest::keyClicks(box, "TINT");
        QVERIFY(c.shownSections().contains("White Balance"));
        QVERIFY(!c.shownSections().contains("Dehaze"));
        QVERIFY(wb->isExpanded());
        // A match is marked by a colour style on the label itself. The pointer is kept, because
        // the next search has to remove that style from this same label.
        QLabel *lit = nullptr;
        for (QLabel *l : wb->findChildren<QLabel *>())
            if (l->text() == "Tint")
                lit = l;
        QVERIFY(lit && lit->styleSheet().startsWith("color:"));
        // Two words, in any order and case, each tested alone.
        box->setText("contrast smart");
        // "Smart contrast" in Dynamic Range holds both words, in the other order. Sections holding
        // just one of them, such as Presence with Color Contrast, must not appear.
        QCOMPARE(c.shownSections(), QStringList{"Dynamic Range"});
        QVERIFY(lit->styleSheet().isEmpty());
        // value(0) gives a null pointer when the box has no actions, so the check below fails
        // cleanly where indexing would assert.
        QAction *escape = box->actions().value(0);
        QVERIFY(escape && escape->shortcut() == QKeySequence(Qt::Key_Escape));
        // Triggering the action needs neither a visible window nor keyboard focus, which a real
        // Escape key press would.
        escape->trigger();
        QVERIFY(box->text().isEmpty());
        // Clearing the search restores the state from before it: the section it opened is closed
        // again, and the list of shown sections is the earlier one.
        QVERIFY(!wb->isExpanded());
        QCOMPARE(c.shownSections(), before);
        // Revealing clears the search.
        box->setText("dehaze");
        // The revealed section does not match the search text, so it could not be seen if the
        // search stayed in force.
        c.inspector->revealSection("White Balance");
        QVERIFY(box->text().isEmpty());
    }

    void revealSwitchesToAllOnlyWhenNeeded()
    {
        Column c(*rig->doc);
        // Chooses by the id stored in the tab's data, which holds even when the tabs have been
        // moved.
        const auto choose = [&](int id) {
            for (int i = 0; i < c.tabs()->count(); ++i)
                if (c.tabs()->tabData(i).toInt() == id)
                    c.tabs()->setCurrentIndex(i);
        };
        // Tab 3 is Color, which does not list Dehaze, so revealing it has to move to All, id 0.
        choose(3);
        c.inspector->revealSection("Dehaze");
        QCOMPARE(c.tabs()->tabData(c.tabs()->currentIndex()).toInt(), 0);
        QVERIFY(c.section("Dehaze")->isExpanded());
        // Tab 4 is Light, which does list Dehaze, so here the reveal must leave the user's tab
        // alone.
        choose(4);
        c.inspector->revealSection("Dehaze");
        QCOMPARE(c.tabs()->tabData(c.tabs()->currentIndex()).toInt(), 4);
    }

    void soloKeepsTheFirstShownOpenSection()
    {
        Column c(*rig->doc);
        // All sections are closed first, so the three opened next are the ones that solo has to
        // choose from.
        for (Section *s : c.inspector->sections())
            s->setExpanded(false);
        c.section("Presets")->setExpanded(true);
        c.section("Dehaze")->setExpanded(true);
        c.section("Dynamic Range")->setExpanded(true);
        // Presets stays open but is no longer listed. Solo has to pass over it, or it would keep a
        // section that the user cannot see.
        c.section("Presets")->setListed(false);
        // Of the open sections still shown, the first in layout order stays open. That is Dynamic
        // Range, though Dehaze was opened before it, so the order of opening does not count.
        c.inspector->setSolo(true);
        QVERIFY(!c.section("Presets")->isExpanded());
        QVERIFY(c.section("Dynamic Range")->isExpanded());
        QVERIFY(!c.section("Dehaze")->isExpanded());
        QVERIFY(appSettings()->value("soloSections").toBool());
        // Opening another by its header closes the rest.
        emit c.section("Dehaze")->openedByUser();
        // setExpanded() called from code does not close other sections; the signal tells the
        // inspector that the user opened this one, so the test uses both.
        c.section("Dehaze")->setExpanded(true);
        emit c.section("Dehaze")->openedByUser();
        QVERIFY(!c.section("Dynamic Range")->isExpanded());
        c.inspector->setSolo(false);
    }

    void sectionOrderIsRestoredAndReset()
    {
        // The stored list is partial and holds a key that no section has. The unknown key has to
        // be skipped and the sections left out of the list still have to be placed.
        appSettings()->setValue("sectionOrder", QStringList{"Dehaze", "Nonexistent", "Presets", "Profile"});
        Column c(*rig->doc);
        QTest::qWait(0);
        const QStringList keys = c.layoutKeys();
        // HDR Tone is not in the stored list, yet it is placed at the top, ahead of the first
        // stored key.
        QCOMPARE(keys.mid(0, 2), (QStringList{"HDR Tone", "Dehaze"}));
        QVERIFY(keys.indexOf("Dehaze") < keys.indexOf("Presets") &&
                keys.indexOf("Presets") < keys.indexOf("Profile"));
        // A key missing from the list lands after its build-order predecessor.
        QCOMPARE(keys.indexOf("Crop & Straighten"), keys.indexOf("Profile") + 1);
        // Color comes right after Dehaze when the panel is built, so it lands between Dehaze and
        // Presets, although the stored list has Presets next.
        QCOMPARE(keys.indexOf("Color"), keys.indexOf("Dehaze") + 1);
        auto *original = c.inspector->collectionsWidget->findChild<LinkButton *>();
        QCOMPARE(original->text(), QStringLiteral("Original order"));
        original->click();
        QCOMPARE(c.layoutKeys().first(), QStringLiteral("Presets"));
        // The key is removed, not overwritten with the default order, so the next column is built
        // as if no order had ever been stored.
        QVERIFY(!appSettings()->contains("sectionOrder"));
    }

    // --- user panels ---
    void userPanelFromTheDialog()
    {
        QVERIFY(openPicture());
        rig->edit([](Recipe &r) { r.noFilm = true; });
        Column c(*rig->doc);
        c.window.show();
        // Queued before the button is clicked, because the dialog runs its own event loop inside
        // click(). The timer fires in that loop, where the dialog is the active modal widget;
        // started after the click it would come too late.
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // The name is left empty on purpose: the stored panel has to get the name "User panel"
            // instead.
            dialog->findChild<QLineEdit *>("userPanelName")->clear();
            auto *raw = dialog->findChild<QListWidget *>("rawList");
            for (int i = 0; i < raw->count(); ++i)
                if (raw->item(i)->text() == "Basic" || raw->item(i)->text() == "Color Mixer")
                    raw->item(i)->setCheckState(Qt::Checked);
            // Drag "Color Mixer" above "Basic".
            const int mixer = raw->row(raw->findItems("Color Mixer", Qt::MatchExactly).first());
            const int basic = raw->row(raw->findItems("Basic", Qt::MatchExactly).first());
            // takeItem() hands the item over and insertItem() gives it back to the list. It is the
            // same item, so its check mark survives the move.
            raw->insertItem(basic, raw->takeItem(mixer));
            // Saving closes the dialog, which ends its event loop and lets the click on the plus
            // button return.
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
        });
        QToolButton *plus = nullptr;
        for (QToolButton *b : c.inspector->collectionsWidget->findChildren<QToolButton *>())
            if (b->text() == "+")
                plus = b;
        // Returns after the dialog has closed, so the setting can be read at once.
        plus->click();
        // Qt writes the keys of a JSON object in sorted order and the compact form has no spaces,
        // so the bytes can be compared directly. The raw list keeps the dragged order, and the
        // film list is empty because nothing was checked there.
        QCOMPARE(appSettings()->value("userPanels").toByteArray(),
                 QByteArray(
                     R"([{"color":"#fab700","film":[],"name":"User panel","raw":["Color Mixer","Basic"]}])"));
        QCOMPARE(c.shownSections(), (QStringList{"Color Mixer", "Basic"}));
        // While a user panel is active its sections also come first in the layout, in the panel's
        // order, ahead of HDR Tone.
        QCOMPARE(c.layoutKeys().mid(0, 2), (QStringList{"Color Mixer", "Basic"}));
        // Film Edit lays out its own (empty) list; clicking the current tab ends the panel.
        rig->doc->setNoFilm(false);
        QVERIFY(c.shownSections().isEmpty());
        // Clicking the tab that is already current does not emit currentChanged, so the inspector
        // has to listen to tabBarClicked to leave the panel.
        emit c.tabs()->tabBarClicked(c.tabs()->currentIndex());
        QCOMPARE(c.layoutKeys().first(), QStringLiteral("HDR Tone"));
        QVERIFY(c.shownSections().size() > 30);
    }

    void malformedUserPanelsReadAsNone_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("count");
        QTest::newRow("not json") << QByteArray("[{") << 0;
        // Valid JSON, but the root has to be an array, so a lone object gives no panels.
        QTest::newRow("object root") << QByteArray(R"({"name":"x"})") << 0;
        // Broken elements are kept with defaults, not dropped: the number 3 still counts as a
        // panel, which makes two.
        QTest::newRow("odd element") << QByteArray(R"([3,{"name":7,"raw":["Basic",5]}])") << 2;
    }
    void malformedUserPanelsReadAsNone()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, count);
        appSettings()->setValue("userPanels", stored);
        const std::vector<UserPanel> panels = loadUserPanels();
        QCOMPARE(int(panels.size()), count);
        if (count == 2) {
            // The name 7 is not a string, so the default name is used, and the missing colour
            // becomes the reading default, which is not the colour the dialog stored. The 5 in the
            // list turns into an empty key but keeps its place.
            QCOMPARE(panels[1].name, QStringLiteral("User panel"));
            QCOMPARE(panels[1].color, QColor("#e0b040"));
            QCOMPARE(panels[1].raw, (QStringList{"Basic", QString()}));
        }
    }

    // --- header ---
    void photoFactsTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Short times are written as a fraction with a rounded denominator: 1 / 0.29 is 3.45,
        // hence 1/3 s. The next row, 0.3 s, is already written as a decimal, so the two rows
        // enclose the change of form.
        QTest::newRow("0.29 s") << shutterText(0.29) << "1/3 s";
        QTest::newRow("0.3 s") << shutterText(0.3) << "0.3 s";
        QTest::newRow("1/250") << shutterText(0.004) << "1/250 s";
        QTest::newRow("2 s") << shutterText(2) << "2 s";
        QTest::newRow("f/2.8") << apertureText(2.8) << "f/2.8";
        // A whole f-number is written without a decimal, so this is f/8 and not f/8.0.
        QTest::newRow("f/8") << apertureText(8) << "f/8";
        QTest::newRow("f/11") << apertureText(11) << "f/11";
        // The focal length is rounded to whole millimetres, 50.4 to 50.
        QTest::newRow("50 of 75") << focalText(50.4, 75) << "50 mm (75 mm in 35 mm)";
        // The 35 mm equivalent is left out when it equals the rounded focal length, as it would
        // say the same twice.
        QTest::newRow("50 of 50") << focalText(50.4, 50) << "50 mm";
        // The stops are the base-2 logarithm of the factor: log2(1.5) is 0.585, shown as 0.6.
        QTest::newRow("filter 1.5") << lensFilterItemText("Yellow", "8", 1.5)
                                    << "Yellow, Wratten 8 · 1.5×, 0.6 stops";
        // A factor below 1 has a negative logarithm, here about -0.3, which is held at zero. With
        // no filter number the Wratten part is left out.
        QTest::newRow("filter 0.8") << lensFilterItemText("81C", "", 0.8) << "81C · 0.8×, 0.0 stops";
    }
    // The formatters already ran in the data function, so the body has nothing to do but compare
    // the two strings.
    void photoFactsTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void lumaHistogramCountsDisplayValues()
    {
        // Wider than 640 pixels, so the image is scaled down before counting: 10 rows times 640 /
        // 700 is 9.14, which leaves 9 rows.
        QImage red(700, 10, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        const QList<quint32> counts = lumaCounts(red);
        // Pure red has the luma 0.2126 * 255 = 54.2, so every pixel falls in bin 54.
        QCOMPARE(counts[54], quint32(640 * 9)); // scaled to 640 px wide first
        // The total equals the count of that one bin, which shows that all the other bins are
        // empty.
        QCOMPARE(std::accumulate(counts.begin(), counts.end(), quint64(0)), quint64(640 * 9));
        // A null image still gives 256 bins, all zero, so a caller can index the result without
        // checking the image.
        QCOMPARE(lumaCounts(QImage()), QList<quint32>(256, 0));
    }

    // Every 8-bit colour lands where the weighted sum rounds in doubles,
    // the sums half-way between two levels included (about 3,400 colours,
    // some of which the doubles round down).
    void lumaHistogramCountsEveryColourAsRounded()
    {
        // One plane holds all green and blue values for a fixed red, so 256 planes cover every
        // 8-bit colour. At 256 pixels wide it must be counted unscaled, since scaling would change
        // the 65,536 expected entries.
        QImage plane(256, 256, QImage::Format_RGB32);
        for (int r = 0; r < 256; ++r) {
            QList<quint32> expected(256, 0);
            for (int g = 0; g < 256; ++g) {
                // Writing through the scan line works because this format stores each pixel as one
                // QRgb, and it keeps the 16.7 million pixel writes fast.
                auto *line = reinterpret_cast<QRgb *>(plane.scanLine(g));
                for (int b = 0; b < 256; ++b) {
                    line[b] = qRgb(r, g, b);
                    ++expected[int(std::lround(0.2126 * r + 0.7152 * g + 0.0722 * b))];
                }
            }
            // One comparison for each plane, not for each colour, keeps the loop quick; the
            // message names the red value, which narrows a failure to one plane.
            if (lumaCounts(plane) != expected)
                QFAIL(qPrintable(QStringLiteral("red %1 counted elsewhere").arg(r)));
        }
    }

    void headerShowsFactsAndHistogram()
    {
        // The script is set before the picture is opened, because the facts are filled in when it
        // is loaded.
        rig->script->shotFacts = [](LoadedPicture &l) {
            l.camera = "Cam <X> & Co";
            l.iso = 400;
            l.aperture = 2.8;
            l.shutter = 0.29;
            l.focal = 50.4;
            l.focal35 = 75;
            l.taken = 1700000000; // Nov 14, 2023 22:13 UTC
        };
        rig->script->printColour = [](const Recipe &) { return qRgb(255, 0, 0); };
        Column c(*rig->doc);
        auto *info = c.inspector->header->findChild<QLabel *>("photoInfo");
        // With no picture open there are no facts to show, so the line is hidden rather than left
        // empty.
        QVERIFY(info->isHidden());
        QVERIFY(openPicture());
        QVERIFY(!info->isHidden());
        const QString html = info->text();
        // The facts are shown as rich text, so text that comes from the file has to be escaped, or
        // the <X> in the camera name would vanish as a tag.
        QVERIFY2(html.contains("Cam &lt;X&gt; &amp; Co"), qPrintable(html));
        QVERIFY(html.contains("ISO 400&nbsp;&nbsp;·&nbsp;&nbsp;f/2.8&nbsp;&nbsp;·&nbsp;&nbsp;1/3 "
                              "s&nbsp;&nbsp;·&nbsp;&nbsp;50 mm (75 mm in 35 mm)"));
        // The time is written on a 12-hour clock, 22:13 as 10:13 PM, followed by the picture's
        // file name.
        QVERIFY2(html.contains("Nov 14, 2023  10:13 PM  ·  " + testPictureName()), qPrintable(html));
        QVERIFY(!html.contains("bdbdbd")); // no lens line
        // Histogram choice: Off hides the view and is remembered.
        auto *shows = c.inspector->header->findChild<Choice *>("histogramShows");
        auto *view = c.inspector->header->findChild<HistogramView *>();
        QCOMPARE(shows->value().toString(), QStringLiteral("rgb"));
        shows->combo->setCurrentIndex(3);
        // Setting the index from code does not emit activated, which QComboBox keeps for choices
        // by the user, so the test emits it by hand.
        emit shows->combo->activated(3);
        QVERIFY(view->isHidden());
        QCOMPARE(appSettings()->value("histogram/shows").toString(), QStringLiteral("off"));
        // A second column on the same document has to read the stored mode while it is built and
        // start with the view hidden.
        Column again(*rig->doc);
        QVERIFY(again.inspector->header->findChild<HistogramView *>()->isHidden());
    }

    // The luma histogram of the picture already shown appears as soon as a
    // mode that draws it is chosen, though the renders in RGB mode counted
    // none: "RGB and luma" draws the RGB view with the luma over it.
    void lumaAppearsWhenChosenAfterTheRender()
    {
        rig->script->printColour = [](const Recipe &) { return qRgb(255, 0, 0); };
        // Three channels of 256 bins each, all equal, so the RGB view is flat and the luma peak of
        // a pure red print stands out over it.
        rig->script->printHistogram = QList<quint32>(768, 10);
        Column c(*rig->doc);
        QVERIFY(openPicture());
        auto *shows = c.inspector->header->findChild<Choice *>("histogramShows");
        auto *view = c.inspector->header->findChild<HistogramView *>();
        QCOMPARE(shows->value().toString(), QStringLiteral("rgb"));
        // grab() paints the widget into a pixmap even though the window is not shown. This image
        // is the reference for both comparisons below.
        const QImage rgb = view->grab().toImage();
        shows->combo->setCurrentIndex(2);
        emit shows->combo->activated(2);
        QCOMPARE(appSettings()->value("histogram/shows").toString(), QStringLiteral("both"));
        // No render is waited for between the two grabs, so the luma has to come from the picture
        // already at hand.
        QVERIFY(view->grab().toImage() != rgb);
        shows->combo->setCurrentIndex(0);
        emit shows->combo->activated(0);
        // Going back to RGB must give the very same pixels, so no trace of the luma curve may
        // remain.
        QCOMPARE(view->grab().toImage(), rgb);
    }

    void modeSwitchAndClippingFollowTheDocument()
    {
        QVERIFY(openPicture());
        Column c(*rig->doc);
        auto *modes = c.inspector->header->findChild<Segmented *>("editModes");
        // Segment 0 is the mode without film and segment 1 the film mode. Each has sections of its
        // own, so one that appears and one that disappears are checked.
        modes->click(0);
        QVERIFY(rig->doc->currentLook().recipe.noFilm);
        QVERIFY(!c.section("Profile")->isHidden());
        QVERIFY(c.section("Negative Exposure")->isHidden());
        modes->click(1);
        QVERIFY(!rig->doc->currentLook().recipe.noFilm);
        QVERIFY(c.section("Profile")->isHidden());
        // Changed through the document and not through the toggle, to show that the header follows
        // changes made elsewhere.
        rig->doc->setShowClipping(true);
        QVERIFY(c.inspector->header->findChild<ToggleRow *>()->isChecked());
    }

    // --- panels ---
    void profileShowsTheEngineOrCustom()
    {
        QVERIFY(openPicture());
        rig->edit([](Recipe &r) {
            r.noFilm = true;
            applyRawEngine(r, *rawEngineNamed("pure2"));
        });
        Column c(*rig->doc);
        auto *engine = c.section("Profile")->findChild<Choice *>("renderingEngine");
        QCOMPARE(engine->combo->currentText(), QStringLiteral("Halvex RAW V2 (default)"));
        // The engine shown is worked out from the recipe's fields. One changed field is enough for
        // the recipe to match no engine, and the box then reads Custom.
        rig->edit([](Recipe &r) { r.rawDemosaic = "amaze"; });
        QCOMPARE(engine->combo->currentText(), QStringLiteral("Custom (the choices below)"));
        // Choosing an engine applies it in one edit, with a notice.
        const int scene = engine->combo->findData(QStringLiteral("darktable"));
        engine->combo->setCurrentIndex(scene);
        emit engine->combo->activated(scene);
        QCOMPARE(rawEngineOf(rig->doc->currentLook().recipe), rawEngineNamed("darktable"));
        QVERIFY(rig->doc->noticeText().contains("Scene-referred"));
    }

    void autoExposureKeepsTheMeteredValue()
    {
        rig->script->meteredExposure = 0.8;
        QVERIFY(openPicture());
        rig->edit([](Recipe &r) {
            r.noFilm = false;
            r.autoExposure = true;
        });
        // Lets the render finish, as the metered value is known only once a picture has come back.
        QVERIFY(rig->drain());
        Column c(*rig->doc);
        QCOMPARE(c.slider("Negative Exposure", "Exposure")->value(), 0.8);
        // Turning automatic exposure off copies the metered 0.8 into the recipe, so the exposure
        // does not jump when the user takes over.
        c.section("Negative Exposure")->findChild<ToggleRow *>()->click();
        QCOMPARE(rig->doc->currentLook().recipe.exposureEV, 0.8);
        QVERIFY(!rig->doc->currentLook().recipe.autoExposure);
    }

    // A render that comes back changes only the picture: the controls that
    // show what it metered follow it without an edit.
    void meteredControlsFollowEachRender_data()
    {
        QTest::addColumn<std::function<void(Document &)>>("setUp");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("control");
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("after");
        // Wraps a recipe change as a function on the document. The change is captured by value,
        // because the rows are run after this function has returned.
        const auto edit = [](std::function<void(Recipe &)> change) {
            return std::function<void(Document &)>([change](Document &d) {
                Recipe r = d.currentLook().recipe;
                change(r);
                d.setRecipe(r);
            });
        };
        QTest::newRow("RAW Edit's auto exposure") << edit([](Recipe &r) {
            r.noFilm = true;
            r.rawAutoExposure = true;
        }) << "Basic"
                                                  << "Exposure" << 0.8 << 1.3;
        QTest::newRow("the negative's auto exposure") << edit([](Recipe &r) {
            r.noFilm = false;
            r.autoExposure = true;
        }) << "Negative Exposure"
                                                      << "Exposure" << 0.8 << 1.3;
        // This row needs more than a recipe change, as the white balance mode is set through its
        // own call, so it does not use the helper.
        QTest::newRow("the as-shot white balance") << std::function<void(Document &)>([](Document &d) {
            Recipe r = d.currentLook().recipe;
            r.noFilm = true;
            d.setRecipe(r);
            d.setWhiteBalanceMode(1);
        }) << "White Balance"
                                                   << "Temperature" << 4000.0 << 6500.0;
    }
    void meteredControlsFollowEachRender()
    {
        QFETCH(std::function<void(Document &)>, setUp);
        QFETCH(QString, section);
        QFETCH(QString, control);
        QFETCH(double, before);
        QFETCH(double, after);
        rig->script->meteredExposure = 0.8;
        rig->script->asShotTemperature = 4000;
        QVERIFY(openPicture());
        setUp(*rig->doc);
        // The first render has to be finished and nothing left in the queue, so that no late
        // result with the old values arrives after the script changes.
        QVERIFY(rig->drain());
        QVERIFY(rig->idle());
        Column c(*rig->doc);
        // The same widget is read before and after the second render, so it has to be updated in
        // place and not merely right when built.
        ParamSlider *slider = c.slider(section, control);
        QVERIFY(slider);
        QCOMPARE(slider->value(), before);

        rig->script->meteredExposure = 1.3;
        rig->script->asShotTemperature = 6500;
        QSignalSpy looks(rig->doc.get(), &Document::lookChanged);
        QSignalSpy pictures(rig->doc.get(), &Document::pictureChanged);
        QVERIFY(rig->drain());
        QVERIFY(QTest::qWaitFor([&] { return !pictures.isEmpty(); }, 5000));
        // A render result is not an edit: if following it counted as a change of the look,
        // metering could put steps into the user's history.
        QCOMPARE(looks.count(), 0);
        QCOMPARE(slider->value(), after);
    }

    void dynamicRangeResetShowsWhileMoved()
    {
        QVERIFY(openPicture());
        Column c(*rig->doc);
        auto *reset = c.section("Dynamic Range")->findChild<LinkButton *>();
        QVERIFY(reset->isHidden());
        // The link is hidden while the section is at its defaults; one moved slider is enough to
        // show it.
        c.slider("Dynamic Range", "Shadows")->setValueAndEmit(20);
        QVERIFY(!reset->isHidden());
        reset->click();
        QVERIFY(rig->doc->currentLook().recipe.dynamicRange == Recipe::DynamicRange{});
        QVERIFY(reset->isHidden());
    }

    void basicExposureSetsAMasksStops()
    {
        QVERIFY(openPicture());
        rig->edit([](Recipe &r) {
            r.noFilm = true;
            r.masks = {maskWith("M1"), maskWith("H1", "highlights")};
        });
        Column c(*rig->doc);
        // Found by object name instead of by its label, and kept for the whole test while its
        // target changes from mask to picture.
        auto *exposure = c.section("Basic")->findChild<ParamSlider *>("basicExposure");
        c.inspector->setEditedMask("M1");
        exposure->setValueAndEmit(1.5);
        // A mask stores its exposure with the opposite sign: +1.5 on the slider becomes -1.5 in
        // stops.
        QCOMPARE(rig->doc->currentLook().recipe.masks[0].stops, -1.5);
        QCOMPARE(exposure->value(), 1.5);
        exposure->setValueAndEmit(5);
        // The mask's range ends at four stops, so 5 is stored as -4. The slider then goes back to
        // 4, showing the value that was kept and not the one that was asked for.
        QCOMPARE(rig->doc->currentLook().recipe.masks[0].stops, -4.0);
        QCOMPARE(exposure->value(), 4.0);
        QCOMPARE(rig->doc->currentLook().recipe.exposureEV, 0.0);
        // A highlight layer leaves Exposure on the picture.
        c.inspector->setEditedMask("H1");
        exposure->setValueAndEmit(0.5);
        QCOMPARE(rig->doc->currentLook().recipe.exposureEV, 0.5);
    }

    void basicRowsFollowModeAndToneMapper()
    {
        QVERIFY(openPicture());
        rig->edit([](Recipe &r) {
            r.noFilm = true;
            r.toneMapper = "pure2";
        });
        Column c(*rig->doc);
        const auto shown = [&](const QString &name) { return !c.slider("Basic", name)->isHidden(); };
        QVERIFY(shown("Highlights range") && shown("Broad White") && shown("Exposure"));
        // The two range sliders depend on the tone mapper, so changing it in the recipe has to
        // hide them without a rebuild of the panel.
        rig->edit([](Recipe &r) { r.toneMapper = "sigmoid"; });
        QVERIFY(!shown("Highlights range") && !shown("Shadows range"));
        rig->doc->setNoFilm(false);
        // The tone mapper is still "sigmoid" here, but in film mode it has no say over the range
        // sliders, so Highlights range is back.
        QVERIFY(shown("Highlights range") && !shown("Broad White") && !shown("Exposure"));
        // Taken as a copy before the edit. Each mode has its own Basic set, and moving Contrast in
        // film mode must leave the digital one as it was.
        const BasicTone digital = rig->doc->currentLook().recipe.digital;
        c.slider("Basic", "Contrast")->setValueAndEmit(33);
        QCOMPARE(rig->doc->currentLook().recipe.filmBasic.contrast, 33.0);
        QVERIFY(rig->doc->currentLook().recipe.digital == digital);
    }

    // Reset Basic is enabled by what it would reset: the picture's Basic set
    // with its presence values, or, with a mask edited, that mask's own set.
    void basicResetFollowsWhatItResets()
    {
        QVERIFY(openPicture());
        rig->edit([](Recipe &r) {
            r.noFilm = true;
            r.colorContrast = 20;
            r.punch = 5;
            r.clarity = 9;
            r.digital.contrast = 15;
            r.masks = {maskWith("M1")};
            // The mask's Basic set is put at its defaults, while its vibrance stays at 7 from
            // maskWith(). Vibrance is not part of that set, so it must not enable the button
            // later.
            r.masks[0].look.basic = BasicTone{};
        });
        Column c(*rig->doc);
        LinkButton *reset = c.link("Basic", "Reset Basic");
        QVERIFY(reset->isEnabled());
        reset->click();
        const Recipe &after = rig->doc->currentLook().recipe;
        QVERIFY(after.digital == BasicTone{});
        QCOMPARE(after.clarity, 0.0);
        QCOMPARE(after.punch, 5.0);
        QCOMPARE(after.colorContrast, 20.0);
        QVERIFY(reset->isEnabled()); // punch and Color Contrast are not its to reset

        // A mask at its defaults over a picture that is not: nothing to reset.
        rig->edit([](Recipe &r) { r.digital.shadows = 30; });
        c.inspector->setEditedMask("M1");
        QVERIFY(!reset->isEnabled());
        // The mask's own Basic set moved, over a picture at its defaults.
        rig->edit([](Recipe &r) {
            r.digital = BasicTone{};
            r.colorContrast = r.punch = 0;
            r.masks[0].look.basic.contrast = 30;
        });
        QVERIFY(reset->isEnabled());
        reset->click();
        QVERIFY(rig->doc->currentLook().recipe.masks[0].look.basic == BasicTone{});
        // Resetting the mask's Basic set leaves the rest of its look as it was.
        QCOMPARE(rig->doc->currentLook().recipe.masks[0].look.vibrance, 7.0);
        QVERIFY(!reset->isEnabled());
    }

    void cropAspectFieldsReadTheLocale()
    {
        QVERIFY(openPicture());
        Column c(*rig->doc);
        auto *aspect = c.section("Crop & Straighten")->findChild<Choice *>("cropAspect");
        auto *width = c.section("Crop & Straighten")->findChild<QLineEdit *>("customWidth");
        QVERIFY(width->parentWidget()->isHidden());
        const int custom = aspect->combo->findData(int(CropAspect::Custom));
        aspect->combo->setCurrentIndex(custom);
        emit aspect->combo->activated(custom);
        QVERIFY(!width->parentWidget()->isHidden());
        // The text is made with the current locale and not typed as "1.5", so the test gives the
        // field what a user of that locale would enter.
        width->setText(QLocale().toString(1.5)); // "1,5" under the German locale the test runs in
        // Setting the text from code does not emit editingFinished, which is the signal that makes
        // the field store its value.
        emit width->editingFinished();
        QCOMPARE(rig->doc->currentLook().recipe.frameGeometry.customWidth, 1.5);
        QCOMPARE(width->text(), QLocale().toString(1.5));
    }

    // The Document knows whether the crop section is open and shown, for the
    // always-on guides; `changed` comes only when that changes.
    void cropPanelShownFollowsTheSection()
    {
        QVERIFY(openPicture());
        // Gives the document a known starting state, so the wait below proves that the column
        // reported the section as shown.
        rig->doc->setCropPanelShown(false);
        Column c(*rig->doc);
        // Whether the section counts as shown depends on real visibility, so the window has to be
        // on screen.
        c.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.window));
        Section *crop = c.section("Crop & Straighten");
        crop->setExpanded(true);
        QTRY_VERIFY(rig->doc->cropPanelShownNow());
        // Created after the state has settled, so the counts below hold just the four changes made
        // here.
        QSignalSpy changed(rig->doc.get(), &Document::changed);
        // Opening and closing the section reaches the document at once, so these checks need no
        // waiting, unlike hiding and showing further down.
        crop->setExpanded(false);
        QVERIFY(!rig->doc->cropPanelShownNow());
        crop->setExpanded(true);
        QVERIFY(rig->doc->cropPanelShownNow());
        QCOMPARE(changed.count(), 2);
        crop->hide();
        QTRY_VERIFY(!rig->doc->cropPanelShownNow());
        crop->show();
        QTRY_VERIFY(rig->doc->cropPanelShownNow());
        // Two signals from closing and opening, two more from hiding and showing: one for each
        // real change and none for repeats.
        QCOMPARE(changed.count(), 4);
    }

    void lensProfileKeepsAStoredLens()
    {
        rig->script->shotFacts = [](LoadedPicture &l) { l.lensNames = {"Lens A", "Lens & B"}; };
        QVERIFY(openPicture());
        // The stored lens is not among the names offered for this picture, as can happen when
        // settings come from elsewhere.
        rig->edit([](Recipe &r) { r.lensProfile = "Gone lens"; });
        Column c(*rig->doc);
        auto *profile = c.section("Lens Corrections")->findChild<Choice *>("lensProfile");
        // Four entries: a first one that names no lens, the two offered lenses, and the stored
        // name added at the end. Without the last, the box could not show what the recipe holds.
        QCOMPARE(profile->combo->count(), 4);
        QCOMPARE(profile->combo->itemText(3), QStringLiteral("Gone lens"));
        QCOMPARE(profile->value().toString(), QStringLiteral("Gone lens"));
        profile->combo->setCurrentIndex(0);
        emit profile->combo->activated(0);
        QCOMPARE(rig->doc->currentLook().recipe.lensProfile, std::string());
    }

    void hdrToneAutoSettings()
    {
        QVERIFY(openPicture());
        rig->edit([](Recipe &r) {
            r.noFilm = true;
            // The section is for pictures with an active HDR tone, so this is set before its
            // visibility is checked.
            r.hdrTone.active = true;
            r.hdrTone.autoValues.exposure = 0.4;
            r.hdrTone.autoValues.highlightsRange = 70;
            r.masks = {maskWith("M1"), maskWith("H1", "highlights")};
        });
        Column c(*rig->doc);
        Section *hdr = c.section("HDR Tone");
        QVERIFY(!hdr->isHidden());
        // Turning the automatic setting on copies the automatic values into the ones in use, so
        // both sets are equal afterwards.
        hdr->findChild<ToggleRow *>()->click();
        QVERIFY(rig->doc->currentLook().recipe.hdrTone.values ==
                rig->doc->currentLook().recipe.hdrTone.autoValues);
        // Moving a slider by hand ends the automatic setting, and the toggle has to follow so that
        // it does not claim otherwise.
        c.slider("HDR Tone", "Shadows")->setValueAndEmit(10);
        QVERIFY(!rig->doc->currentLook().recipe.hdrTone.automatic);
        QVERIFY(!hdr->findChild<ToggleRow *>()->isChecked());
        // A highlight layer is edited as the picture and keeps the section, while a mask such as
        // M1 hides it.
        c.inspector->setEditedMask("H1");
        QVERIFY(!hdr->isHidden());
        c.inspector->setEditedMask("M1");
        QVERIFY(hdr->isHidden());
    }

    // --- a real window (run under xvfb-run at device pixel ratio 1 and 2) ---
    void screenshotOfBothModes()
    {
        // The test reads real pixels and the device pixel ratio of a window on screen, so it is
        // skipped on any platform other than xcb.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real window system");
        rig->script->printColour = [](const Recipe &) { return qRgb(255, 255, 255); };
        rig->script->printHistogram = QList<quint32>(256 * 3, 0);
        // The same height in every bin of all three channels fills the histogram evenly, so a
        // sample at its centre line is sure to hit drawn content.
        for (int i = 0; i < 256; ++i)
            rig->script->printHistogram[i] = rig->script->printHistogram[256 + i] =
                rig->script->printHistogram[512 + i] = 100;
        QVERIFY(openPicture());
        Column c(*rig->doc);
        c.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.window));
        for (int mode : {0, 1}) {
            c.inspector->header->findChild<Segmented *>("editModes")->click(mode);
            // The mode change starts a new render; it has to be finished, and the window given a
            // moment to repaint, before the picture is taken.
            QVERIFY(rig->drain());
            QTest::qWait(50);
            const QImage shot = c.window.grab().toImage();
            const qreal dpr = shot.devicePixelRatio();
            // Widget positions are in logical pixels while the grabbed image is in device pixels,
            // so the point is mapped to the window and then multiplied by the ratio. At ratio 2
            // the point (10, 5) is read at pixel (20, 10).
            const auto at = [&](QWidget *w, QPoint p) {
                const QPoint g = w->mapTo(&c.window, p);
                return QColor(shot.pixel(int(g.x() * dpr), int(g.y() * dpr)));
            };
            // The panel's background, the accent underline of the current tab and
            // the chosen mode button are where the layout puts them.
            QWidget *panel = c.inspector->viewport();
            const QColor background = at(panel, QPoint(panel->width() - 3, panel->height() - 3));
            QVERIFY2(background == QColor(38, 38, 38), qPrintable(background.name()));
            QTabBar *tabs = c.tabs();
            const QRect tab = tabs->tabRect(tabs->currentIndex());
            const QColor underline = at(tabs, QPoint(tab.center().x(), tab.bottom()));
            // Ranges are tested instead of one exact colour: strong red and green with little blue
            // is the yellow accent.
            QVERIFY2(underline.red() > 200 && underline.green() > 150 && underline.blue() < 60,
                     qPrintable(underline.name()));
            auto *histogram = c.inspector->header->findChild<HistogramView *>();
            // Eight pixels above the lower edge is inside the bars, which are lighter than an
            // empty view.
            const QColor middle = at(histogram, QPoint(histogram->width() / 2, histogram->height() - 8));
            QVERIFY2(middle.lightness() > 60, qPrintable(middle.name()));
            if (QTest::currentTestFailed())
                shot.save(
                    QDir::temp().filePath(QStringLiteral("inspector-mode%1-dpr%2.png").arg(mode).arg(dpr)));
        }
    }
};

// Makes a main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(InspectorTest)
#include "tst_inspector.moc"
