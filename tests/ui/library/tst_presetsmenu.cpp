// The Presets menu on the Document over the scripted engine: its build from
// the preset list, the hover preview 140 ms after resting on an entry, the
// right click that never applies, the new-pictures choices and the New
// Pictures Open With dialog.

#include "document/DocumentRig.h"
#include "document/IsolatedFolders.h"

#include "library/PresetLibrary.h"
#include "library/PresetMarks.h"
#include "recipe/RecipeParts.h"
#include "ui/library/NewPicturesDialog.h"
#include "ui/library/PresetsMenu.h"
#include "ui/library/SavePresetDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// Compares the whole text, stars and double spaces included, and returns the first match. It does
// not look into submenus, so a nested entry needs one call per level. Null means not found, which
// several tests use as their check.
QAction *find(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Rows without text, as QComboBox separators are, come out as "-". A row with text but an empty id
// comes out as an empty string, so "The film's paper" and a separator stay apart in the lists
// compared below.
QStringList boxIds(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i).isEmpty() ? QStringLiteral("-") : box->itemData(i).toString());
    return out;
}

// Sets the boxes of the dialog that exec() opens, then presses "Use These".
void answerNewPictures(const QString &film, const QString &paper, const QString &scanner)
{
    // Must be called before the dialog is opened. The timer fires only when an event loop turns,
    // and that is the dialog's own loop, inside exec(). The strings are copied into the lambda
    // because this function has returned by then.
    QTimer::singleShot(0, [=] {
        auto *dialog = dynamic_cast<NewPicturesDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // The boxes are set by id, not by row. findData() gives -1 for an id that is not listed,
        // which would leave the box with nothing chosen.
        dialog->filmBox()->setCurrentIndex(dialog->filmBox()->findData(film));
        dialog->paperBox()->setCurrentIndex(dialog->paperBox()->findData(paper));
        dialog->scannerBox()->setCurrentIndex(dialog->scannerBox()->findData(scanner));
        QTest::mouseClick(dialog->buttonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
}

// Only a separator without text becomes "-". One that carries text, as QMenu::addSection() makes,
// is a heading and is listed by its words.
QStringList texts(QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions())
        out.append(action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-") : action->text());
    return out;
}

} // namespace

// The temporary folder lives for the whole run, while the rig is new for every test. Presets saved
// on disk by one test can therefore be met by a later one, which is why some tests put back what
// they changed.
class PresetsMenuTest : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    std::unique_ptr<DocumentRig> rig;

private slots:
    // Runs once, before the first init(). The folders and the variable have to be in place before
    // the first Document is built.
    void initTestCase()
    {
        isolateFolders(root.path());
        qputenv("HALVEX_PRESETS_DIR", QDir(root.path()).filePath("presets").toUtf8());
    }
    void init()
    {
        DocumentRig::Options options;
        options.pictures = root.path();
        rig = std::make_unique<DocumentRig>(options);
    }
    // Runs after each test, also a failed one. The PresetsMenu of a test is a local and is gone by
    // now, so it never outlives the Document it refers to.
    void cleanup() { rig.reset(); }

    void buildsFromTheListAndPreviewsOnRest()
    {
        QWidget window;
        auto *menu = new QMenu(QStringLiteral("&Presets"), &window);
        PresetsMenu presets(*rig->doc, menu, &window);
        // No picture: preset entries and the save row are off; the tail stands.
        QStringList tail = texts(menu);
        QVERIFY(tail.contains("Preview Presets on Hover"));
        QVERIFY(tail.contains("Show Presets Folder"));
        QCOMPARE(tail.last(), QString("New Pictures Open With"));
        // This test runs first, so no preset has been saved yet and there is nothing to move.
        QVERIFY(!tail.contains("Move Preset to Group"));

        QVERIFY(rig->open("menu.dng"));
        rig->doc->savePreset("Night", {}, "Street");
        QTRY_VERIFY(find(menu, "Move Preset to Group"));
        QVERIFY(texts(menu).contains("Yours"));
        // A QAction without a submenu returns a null menu, so the check below also catches a plain
        // entry named Street.
        QMenu *street = find(menu, "Street") ? find(menu, "Street")->menu() : nullptr;
        QVERIFY(street);
        QAction *night = find(street, "Night");
        QVERIFY(night && night->isEnabled());
        // The bare name travels in a property because the visible text can carry more, as in "★
        // Night" further down.
        QCOMPARE(night->property("presetName").toString(), QString("Night"));
        // The move submenus are filled when they are about to show.
        QMenu *move = find(menu, "Move Preset to Group")->menu();
        QVERIFY(move->actions().isEmpty());
        // Nothing is popped up here, so the signal is emitted by hand to have the submenu filled.
        // The preset's own submenu below needs the same.
        emit move->aboutToShow();
        QMenu *one = find(move, "Night  (Street)")->menu();
        emit one->aboutToShow();
        QVERIFY(find(one, "No Group")->isEnabled());
        // Night is already in Street, so moving it there is off, while "No Group" is a real move
        // and stays on.
        QVERIFY(!find(one, "Street")->isEnabled());
        QCOMPARE(texts(find(menu, "Delete Preset")->menu()), QStringList{"Street › Night"});

        // A favourite is listed twice, both times starred.
        presets::setFavoritePreset("Night", true);
        // Marking a favourite is a plain function call that does not go through the Document, so
        // the menu is rebuilt by hand to show the star.
        presets.rebuildPresets();
        QCOMPARE(texts(menu).first(), QString("★ Favorites"));
        QCOMPARE(texts(menu).at(1), QString("★  Night"));
        presets::setFavoritePreset("Night", false);
        presets.rebuildPresets();
        // A rebuild can replace the entries and their submenus, so both pointers are looked up
        // again before they are used. The same goes for each rebuild below.
        street = find(menu, "Street")->menu();
        night = find(street, "Night");

        // Off: no preview. On: the preview follows 140 ms after the rest.
        rig->doc->setHoverPreviewEnabled(false);
        presets.presetHovered(night);
        QVERIFY(presets.hoveredName().isEmpty());
        rig->doc->setHoverPreviewEnabled(true);
        presets.rebuildPresets();
        street = find(menu, "Street")->menu();
        night = find(street, "Night");
        presets.presetHovered(night);
        QCOMPARE(presets.hoveredName(), QString("Night"));
        // No event loop has turned since the hover, so the delay cannot have run out: the name is
        // known at once, the picture follows only while QTRY_VERIFY waits.
        QVERIFY(!rig->doc->hoverPreviewShown());
        QTRY_VERIFY(rig->doc->hoverPreviewShown());
        // A group's own entry keeps the preview; a plain entry ends it.
        presets.presetHovered(find(menu, "Street"));
        QVERIFY(rig->doc->hoverPreviewShown());
        presets.presetHovered(find(menu, "Show Presets Folder"));
        QVERIFY(!rig->doc->hoverPreviewShown());

        // A right click on a preset opens its small menu and never applies it.
        const int undoBefore = int(rig->doc->editHistory().undoList().size());
        street->popup(QPoint(100, 100));
        QTRY_VERIFY(street->isVisible());
        // The filter has to work out the preset from the position, so the press must fall inside
        // Night's own row. That is why the menu is really shown first.
        const QPoint at = street->actionGeometry(night).center();
        QStringList context;
        // Started before the press because the small menu is open while eventFilter() is still
        // running. The timer notes its entries and closes it, which lets the filter return; the
        // list is compared right after that.
        QTimer::singleShot(150, [&context] {
            if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                context = texts(popup);
                popup->close();
            }
        });
        QMouseEvent press(QEvent::MouseButtonPress, at, street->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        // True means the event is used up here and the menu below never sees it.
        QVERIFY(presets.eventFilter(street, &press));
        QCOMPARE(context, QStringList{"★  Add to Favorites"});
        QMouseEvent release(QEvent::MouseButtonRelease, at, street->mapToGlobal(at), Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        // QMenu triggers an entry on the release of the button, so holding back the press alone
        // would not be enough: the release would still put the preset on.
        QVERIFY(presets.eventFilter(street, &release));
        street->close();
        // Gives anything still queued a chance to run, so a late edit would show in the undo
        // count.
        QTest::qWait(50);
        QCOMPARE(int(rig->doc->editHistory().undoList().size()), undoBefore);
    }

    // A RAW Edit picture while the only preset puts on a film: the menu says
    // where the preset is rather than that there is none.
    void saysWhyNoPresetFits()
    {
        // A user library of its own, and no built-in presets.
        const QByteArray shared = qgetenv("HALVEX_PRESETS_DIR");
        qputenv("HALVEX_PRESETS_DIR", QDir(root.path()).filePath("why-presets").toUtf8());
        DocumentRig::Options options;
        options.pictures = root.path();
        // With the built-in presets gone and an empty folder, the one saved below is the only
        // preset, and the count in the menu's message must be 1.
        options.appData.presets.clear();
        rig = std::make_unique<DocumentRig>(options);
        // Put back as soon as the rig is built, not at the end, because a failed check returns
        // early and would leave the later tests with the wrong folder.
        qputenv("HALVEX_PRESETS_DIR", shared);
        QWidget window;
        auto *menu = new QMenu(QStringLiteral("&Presets"), &window);
        PresetsMenu presets(*rig->doc, menu, &window);
        QVERIFY(rig->open("why.dng"));
        // The film has to be on while saving, since the film is the one part this preset takes
        // from the picture.
        rig->doc->setNoFilm(false);
        rig->doc->savePreset("Warm film", {"film"}, QString());
        QTRY_VERIFY(find(menu, "Warm film"));
        rig->doc->setNoFilm(true);
        // On failure the message is the whole menu joined with bars, which shows what was listed
        // instead.
        QTRY_VERIFY2(find(menu, "No presets for RAW Edit yet (1 for Film Edit)"),
                     qPrintable(texts(menu).join("|")));
        QVERIFY(!find(menu, "Warm film"));
        // The row only informs, so it must not be something one can choose.
        QVERIFY(!find(menu, "No presets for RAW Edit yet (1 for Film Edit)")->isEnabled());
    }

    // The counterpart of the test below: entries are compared as objects, not by their text. A
    // rebuild that produced the same words would still fail, as it would pull an open menu's
    // entries from under the mouse.
    void changesThatShowNothingNewKeepTheEntries()
    {
        QWidget window;
        auto *menu = new QMenu(QStringLiteral("&Presets"), &window);
        PresetsMenu presets(*rig->doc, menu, &window);
        QVERIFY(rig->open("keep.dng"));
        rig->doc->savePreset("Night", {}, "Street");
        QTRY_VERIFY(find(menu, "Street"));
        // A QPointer turns null when its action is destroyed, so the list can be checked later
        // without touching freed memory.
        QList<QPointer<QAction>> before;
        for (QAction *action : menu->actions() + find(menu, "Street")->menu()->actions())
            before.append(action);

        // An edit, the libraries read again from unchanged files, a hover
        // preview and its end: the same entries stay.
        Recipe r = rig->recipe();
        r.saturation = 30;
        rig->commitEdit(r);
        rig->doc->reloadPresets();
        rig->doc->showHoverPreview(rig->doc->presetList().front());
        rig->doc->endHoverPreview();
        // Objects given to deleteLater() live on until this event is delivered. Without it,
        // entries already replaced could still look alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QPointer<QAction>> after;
        for (QAction *action : menu->actions() + find(menu, "Street")->menu()->actions())
            after.append(action);
        QCOMPARE(after, before);
        QVERIFY(
            std::all_of(before.begin(), before.end(), [](const auto &action) { return !action.isNull(); }));
    }

    // One row per thing the menu shows. For each, the new state must be absent before the change
    // and present after it, and the old Street entry must be gone. The cases run in order on one
    // menu and build on each other: the second renames Night to Late, and the later ones look for
    // Late.
    void changesThatShowSomethingNewRebuild()
    {
        QWidget window;
        auto *menu = new QMenu(QStringLiteral("&Presets"), &window);
        // Off from the start, so that the hover case further down has something to switch on.
        rig->doc->setHoverPreviewEnabled(false);
        PresetsMenu presets(*rig->doc, menu, &window);
        presets::Preset night;
        night.name = "Night";
        night.group = "Street";
        night.parts = {"whiteBalance"}; // leaves the film alone: listed with and without film
        // Written straight into the folder, past the Document, so the reload on the next line is
        // what brings it into the menu.
        presets::PresetLibrary(rig->doc->presetsFolder()).save(night);
        rig->doc->reloadPresets();
        // The group is the folder and the name the file. The path stays right after the rename
        // case, because that changes only the name inside the file.
        const QString file = QDir(rig->doc->presetsFolder()).filePath("Street/Night.json");
        QVERIFY(QFileInfo::exists(file));
        // Rewrites the preset's file and reads the libraries again.
        const auto rewrite = [&](const QString &key, const QJsonValue &value) {
            QFile in(file);
            QVERIFY(in.open(QIODevice::ReadOnly));
            // The whole object is read and one key replaced, so the other values survive from case
            // to case: the group stays Street throughout.
            QJsonObject top = QJsonDocument::fromJson(in.readAll()).object();
            in.close();
            top.insert(key, value);
            QFile out(file);
            // Without Truncate a shorter text could leave the end of the old one behind and spoil
            // the JSON.
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(QJsonDocument(top).toJson());
            out.close();
            rig->doc->reloadPresets();
        };
        // Picked by position in the table. The check below pins the third part, and the tooltip
        // expected later is made from the titles of both.
        const RecipePart &profile = recipeParts().at(1), &whiteBalance = recipeParts().at(2);
        QCOMPARE(whiteBalance.id, QString("whiteBalance"));
        // Searches from the top each time, because the actions change with every rebuild. A
        // missing Street gives null, so a case can ask for an entry before its group exists.
        const auto entry = [&](const QString &text) -> QAction * {
            QAction *street = find(menu, "Street");
            return street ? find(street->menu(), text) : nullptr;
        };
        // The text is printed by QVERIFY2 when a check fails, which tells the cases apart although
        // they share the same lines.
        struct Case {
            const char *what;
            std::function<void()> change;
            std::function<bool()> shown;
        };
        const std::vector<Case> cases{
            {"can apply", [&] { QVERIFY(rig->open("rebuild.dng")); },
             [&] { return entry("Night") && entry("Night")->isEnabled(); }},
            {"renamed", [&] { rewrite("name", "Late"); }, [&] { return entry("Late") && !entry("Night"); }},
            {"parts",
             [&] {
                 rewrite("parts", QJsonArray{profile.id, whiteBalance.id});
             },
             [&] {
                 // The tooltip names the parts by their titles, joined with a comma in the order
                 // they were written to the file.
                 return entry("Late") &&
                        entry("Late")->toolTip() == "Puts on: " + profile.title + ", " + whiteBalance.title;
             }},
            {"favourite",
             [&] {
                 // The star is kept apart from the preset's own file, so no rewrite is needed,
                 // only a reload. Both places must show it: the Favorites heading at the top and
                 // the entry inside Street.
                 presets::setFavoritePreset("Late", true);
                 rig->doc->reloadPresets();
             },
             [&] { return texts(menu).first() == "★ Favorites" && entry("★  Late"); }},
            {"colour tag",
             [&] {
                 // The colour belongs to the group's name, not to a preset, and shows as an icon
                 // on the Street entry.
                 presets::setPresetColor("Street", QColor(200, 40, 40));
                 rig->doc->reloadPresets();
             },
             [&] { return !find(menu, "Street")->icon().isNull(); }},
            {"hover option",
             [&] {
                 rig->doc->setHoverPreviewEnabled(true);
                 rig->doc->reloadPresets();
             },
             [&] { return find(menu, "Preview Presets on Hover")->isChecked(); }},
            {"film format", [&] { rig->doc->setNewPicturesFilmFormat("120"); },
             [&] {
                 // This case calls no reload: changing the format on the Document must be enough
                 // to have the menu built again.
                 return find(find(menu, "New Pictures Open With")->menu(), "120 (medium format)")
                     ->isChecked();
             }},
        };
        for (const Case &c : cases) {
            QPointer<QAction> old = find(menu, "Street");
            // Guards against a case that proves nothing because its result was there from the
            // start.
            QVERIFY2(!c.shown(), c.what);
            c.change();
            // The old entries may only be marked for deletion, so they are deleted now. After that
            // the QPointer taken before the change must be null.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(old.isNull(), c.what);
            QVERIFY2(c.shown(), c.what);
        }
        // Star and colour are stored by name outside the rig and would outlast it. Other tests use
        // the group Street too. An invalid QColor stands for no colour.
        presets::setFavoritePreset("Late", false);
        presets::setPresetColor("Street", QColor());
        rig->doc->setHoverPreviewEnabled(false);
    }

    void saveDialogGathersTheChoice()
    {
        QVERIFY(rig->open("save.dng"));
        rig->doc->savePreset("Night", {}, "Street");
        QTRY_VERIFY(!rig->doc->presetList().empty());
        QWidget window;
        SavePresetDialog dialog(*rig->doc, &window);
        QCOMPARE(dialog.width(), 460);
        // Blanks alone do not count as a name. The reason is then a single space, not an empty
        // string.
        dialog.nameField()->setText("   ");
        QVERIFY(!dialog.saveButton()->isEnabled());
        QCOMPARE(dialog.reason(), QString(" "));
        dialog.nameField()->setText("Night");
        // A name in use does not block saving; the button and the line below say that the old
        // preset will be replaced.
        QCOMPARE(dialog.saveButton()->text(), QString("Replace"));
        QCOMPARE(dialog.reason(), QString("Replaces the preset of that name."));
        for (const auto &part : dialog.partBoxes())
            part.second->setChecked(false);
        QCOMPARE(dialog.reason(), QString("Tick at least one setting."));
        QVERIFY(!dialog.saveButton()->isEnabled());
        // One tick is enough to allow saving again. Each pair holds the part's id and its check
        // box, and the ticked parts come back as ids.
        dialog.partBoxes().first().second->setChecked(true);
        QVERIFY(dialog.saveButton()->isEnabled());
        QCOMPARE(dialog.tickedParts(), QStringList{dialog.partBoxes().first().first});
        // An existing group typed in another case widens the dialog with its presets.
        dialog.groupBox()->setEditText("street");
        QVERIFY(dialog.sidePanelShown());
        QCOMPARE(dialog.width(), 722);
        dialog.groupBox()->setEditText("New one");
        QVERIFY(!dialog.sidePanelShown());
        QCOMPARE(dialog.width(), 460);
    }

    // The choice is made by triggering entries and read from the Document and from the check
    // marks. Mode 1 is the plain RAW and 0 the last picture's film; 2, a stored film, comes from
    // the dialog tested below.
    void newPicturesChoices()
    {
        QWidget window;
        auto *menu = new QMenu(&window);
        PresetsMenu presets(*rig->doc, menu, &window);
        QMenu *newPictures = find(menu, "New Pictures Open With")->menu();
        find(newPictures, "Just the RAW (No Film)")->trigger();
        QCOMPARE(rig->doc->newPicturesModeNow(), 1);
        // A choice may rebuild the menu, so the submenu is fetched again after each one and not
        // kept.
        newPictures = find(menu, "New Pictures Open With")->menu();
        QVERIFY(find(newPictures, "Just the RAW (No Film)")->isChecked());
        find(newPictures, "The Last Picture's Film and Paper")->trigger();
        QCOMPARE(rig->doc->newPicturesModeNow(), 0);
        newPictures = find(menu, "New Pictures Open With")->menu();
        find(newPictures, "120 (medium format)")->trigger();
        QCOMPARE(rig->doc->newPicturesFilmFormatNow(), std::string("120"));
        newPictures = find(menu, "New Pictures Open With")->menu();
        QVERIFY(find(newPictures, "120 (medium format)")->isChecked());
        // The two formats exclude each other: choosing one has to clear the other's mark.
        QVERIFY(!find(newPictures, "35 mm")->isChecked());
    }

    void newPicturesDialogOpensOnTheChoice()
    {
        QWidget window;
        auto *menu = new QMenu(&window);
        PresetsMenu presets(*rig->doc, menu, &window);
        // Chosen here and not taken for granted, so the test does not depend on what another one
        // left behind.
        find(find(menu, "New Pictures Open With")->menu(), "The Last Picture's Film and Paper")->trigger();
        QCOMPARE(rig->doc->newPicturesModeNow(), 0);
        QVERIFY(rig->open("np.dng"));
        // Starting from the picture's own recipe changes only film and paper and keeps the rest as
        // opened.
        Recipe current = rig->doc->currentLook().recipe;
        current.filmStock = "cine_500t";
        current.printStock = "cine_print";
        rig->doc->setRecipe(current);
        {
            // The last picture's film: its film, the film's paper, no scanner.
            NewPicturesDialog dialog(*rig->doc, &window);
            QCOMPARE(dialog.windowTitle(), QString("New Pictures Open With"));
            QCOMPARE(dialog.buttonBox()->button(QDialogButtonBox::Ok)->text(), QString("Use These"));
            QCOMPARE(dialog.minimumWidth(), 420);
            // The pack's films by type, the bleach bypass slide left out.
            QCOMPARE(boxIds(dialog.filmBox()),
                     QStringList({"kodak_portra_400", "kodak_portra_800", "kodak_gold_200",
                                  "kodak_gold_200_xpro", "cine_500t", "-", "kodak_ektachrome_100",
                                  "kodak_kodachrome_64", "-", "bw_pan_400", "-", "instant_color"}));
            QCOMPARE(boxIds(dialog.paperBox()).mid(0, 3), QStringList({"", "-", "kodak_portra_endura"}));
            QCOMPARE(dialog.paperBox()->itemText(0), QString("The film's paper"));
            QCOMPARE(dialog.scannerBox()->itemText(0), QString("None: printed on the paper"));
            QCOMPARE(dialog.filmId(), QString("cine_500t"));
            // The recipe names cine_print, yet the id is empty: it belongs to the first row, "The
            // film's paper".
            QCOMPARE(dialog.paperId(), QString());
            QCOMPARE(dialog.scannerId(), QString());
            QVERIFY(dialog.paperBox()->isEnabled());
            // A scanner disables the paper at once; none enables it again.
            dialog.scannerBox()->setCurrentIndex(dialog.scannerBox()->findData("frontier_sp3000"));
            QVERIFY(!dialog.paperBox()->isEnabled());
            // The first row is "None: printed on the paper".
            dialog.scannerBox()->setCurrentIndex(0);
            QVERIFY(dialog.paperBox()->isEnabled());
        }
        // A stored film printed through a scanner opens on all three, paper off.
        rig->doc->setNewPicturesFilm("kodak_gold_200", "kodak_ektacolor_edge", "frontier_sp3000");
        QCOMPARE(rig->doc->newPicturesModeNow(), 2);
        NewPicturesDialog stored(*rig->doc, &window);
        QCOMPARE(stored.filmId(), QString("kodak_gold_200"));
        QCOMPARE(stored.paperId(), QString("kodak_ektacolor_edge"));
        QCOMPARE(stored.scannerId(), QString("frontier_sp3000"));
        // The box is off because of the scanner, but it still holds the stored paper, as the id
        // above shows.
        QVERIFY(!stored.paperBox()->isEnabled());
    }

    // newPicturesDialog() returns only when its dialog is closed, so each answer is set up just
    // before the call. The stored recipe is then read from the Document.
    void newPicturesDialogStoresTheChoice()
    {
        QWidget window;
        rig->doc->setNewPicturesFilmEdit(false);
        QCOMPARE(rig->doc->newPicturesModeNow(), 1);
        // From the plain RAW: the film is stored and new pictures go to it. The
        // paper goes as shown even while the scanner disables its box.
        answerNewPictures("kodak_portra_800", "fujifilm_crystal_archive_typeii", "noritsu_hs1800");
        newPicturesDialog(*rig->doc, &window);
        QCOMPARE(rig->doc->newPicturesModeNow(), 2);
        Recipe stored = rig->doc->newPicturesFilmRecipe();
        QCOMPARE(stored.filmStock, std::string("kodak_portra_800"));
        QCOMPARE(stored.printStock, std::string("fujifilm_crystal_archive_typeii"));
        // Compared as an optional, so the value must be set to true and not just left open. The
        // slide further down accepts both unset and false.
        QCOMPARE(stored.scanFilm, std::optional<bool>(true));
        QCOMPARE(stored.labScan, std::string("noritsu_hs1800"));
        // A slide with a scanner prints on its paper: the scan is dropped.
        answerNewPictures("kodak_ektachrome_100", "", "frontier_sp3000");
        newPicturesDialog(*rig->doc, &window);
        stored = rig->doc->newPicturesFilmRecipe();
        QCOMPARE(stored.filmStock, std::string("kodak_ektachrome_100"));
        QVERIFY(!stored.scanFilm.value_or(false));
        // Cancel changes nothing.
        QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
        // Closing the dialog counts as Cancel, so the slide stored by the answer before must still
        // be there.
        newPicturesDialog(*rig->doc, &window);
        QCOMPARE(rig->doc->newPicturesFilmRecipe().filmStock, std::string("kodak_ektachrome_100"));
    }

    void newPicturesFilmSections()
    {
        // Only stock and type differ between the rows; the support is the same for all, so it
        // cannot influence the sections.
        auto info = [](const char *stock, const char *type) {
            StockInfo s;
            s.stock = stock;
            s.type = type;
            s.support = "film";
            return s;
        };
        // An empty type stays in the section before it, even on the first row.
        const auto rows = newpictures::filmRows({info("a", ""), info("b", "negative"), info("c", ""),
                                                 info("d", "negative"), info("e", "positive"),
                                                 info("slide_bleach_bypass", "positive"), info("f", "")});
        // A bar marks a row with a separator before it. The row b starts the negatives and gets
        // one; c has no type and stays with them, so d follows without a bar. The positive e
        // starts a new section, the bleach bypass slide is left out, and f, again without a type,
        // stays with e.
        QStringList shown;
        for (const auto &row : rows)
            shown.append((row.separatorBefore ? "|" : "") + row.info.stock);
        QCOMPARE(shown, QStringList({"a", "|b", "c", "d", "|e", "f"}));
    }
};

QTEST_MAIN(PresetsMenuTest)
#include "tst_presetsmenu.moc"
