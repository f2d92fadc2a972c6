// The mask, colour and finishing panels on the real Document over the
// scripted engine: the mask layer list at the top, Dodge & Burn with its
// selected-mask row, the refinement and range editors, highlight layers, the
// colour panels and the vignettes. Lists that rebuild themselves from their
// own rows' signals delete the old rows later, never inside the signal.

#include "document/DocumentRig.h"
#include "document/IsolatedFolders.h"
#include "ui/inspector/InspectorColumn.h"

#include "film/frames/FrameRegistry.h"
#include "library/PresetMarks.h"
#include "platform/AppSettings.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"
#include "ui/ValueSlider.h"
#include "ui/inspector/Inspector.h"
#include "ui/inspector/RowPieces.h"
#include "ui/inspector/SwatchColours.h"
#include "recipe/RecipeBudgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Searches the whole subtree, hidden sliders included, and compares the full name. A null result
// means the slider was never built, which the tests keep apart from a slider that exists but is
// hidden.
ParamSlider *sliderIn(QWidget *scope, const QString &name)
{
    for (ParamSlider *s : scope->findChildren<ParamSlider *>())
        if (s->name() == name)
            return s;
    return nullptr;
}

// The text must match exactly as the widget stores it, so a label with a literal ampersand is
// looked up with two, as in "Reset bloom && glow". T also narrows the search: a QPushButton and a
// LinkButton with the same words are found separately.
template <class T> T *buttonIn(QWidget *scope, const QString &text)
{
    for (T *b : scope->findChildren<T *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The name follows from the id, so mask("A") is called "Mask A", and the list and rename tests
// compare against that. The effect "highlights" turns a mask into a highlight layer; left empty,
// it is an ordinary Dodge & Burn mask.
LocalMask mask(const std::string &id, int shape = LocalMask::Polygon, const std::string &effect = {})
{
    LocalMask m;
    m.id = id;
    m.name = "Mask " + id;
    m.shape = shape;
    m.effect = effect;
    return m;
}

// Picks an item as a user does.
void choose(Choice *choice, const QVariant &value)
{
    // setCurrentIndex() alone does not send activated(), which a combo box keeps for the user's
    // own choice, so the signal is sent by hand. With findData() the tests name an entry by its
    // stored value and not by its position.
    const int index = choice->combo->findData(value);
    choice->combo->setCurrentIndex(index);
    emit choice->combo->activated(index);
}

// The pointer leads into the recipe's own vector, so it holds only until the masks are next
// replaced. The tests therefore call this again for each check instead of keeping the result.
const LocalMask *find(const Recipe &r, const std::string &id)
{
    for (const LocalMask &m : r.masks)
        if (m.id == id)
            return &m;
    return nullptr;
}

// The box of the pixels inside `area` that stand out from the background.
QRect litBox(const QImage &img, const QRect &area, QRgb background)
{
    // Starts as a null rectangle, which a union ignores, so the first lit pixel sets the box and
    // an area with none gives back an invalid one. Over the background of grey 38 used below, a
    // pixel counts as lit from grey 79 upwards.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (std::abs(qGray(img.pixel(x, y)) - qGray(background)) > 40)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Points of the eye's 36-px drawing, from its centre (18, 18), and what each
// shows on and off; the faults found, empty when it is drawn as it should be.
QStringList eyeFaults(const QImage &img, QPoint centre, bool on, QRgb background)
{
    // One probe point: its offset from the centre and the colour expected there in each state. An
    // entry with the same colour twice checks that nothing is drawn there in either state.
    struct Sample {
        const char *what;
        QPoint at;
        QRgb whenOn, whenOff;
    };
    const QRgb light = qRgb(235, 235, 235), mid = qRgb(130, 130, 130);
    const Sample samples[] = {
        {"lid's top", {0, -7}, light, mid},
        {"pupil, off the slash", {-4, -2}, light, background},
        {"slash at the centre", {-1, 0}, light, mid},
        {"slash's upper end, outside the lid", {9, -11}, background, mid},
        {"inside the lid, clear of both", {-9, 0}, background, background},
    };
    QStringList wrong;
    // Every point is tried before returning, so one failure message names all the wrong ones. The
    // eye drawn on has its centre at (18, 18), which puts the lid's top at pixel (18, 11).
    for (const Sample &s : samples) {
        const QRgb want = on ? s.whenOn : s.whenOff;
        const QRgb got = img.pixel(centre + s.at);
        // Each channel may be off by 12, which leaves room for smoothed edges: light grey 235
        // passes from 223 to 247. The three shades lie much further apart than that, so one can't
        // pass for another.
        if (std::abs(qRed(got) - qRed(want)) > 12 || std::abs(qGreen(got) - qGreen(want)) > 12 ||
            std::abs(qBlue(got) - qBlue(want)) > 12)
            wrong << QStringLiteral("%1 %2: %3").arg(s.what, on ? "on" : "off", QColor(got).name());
    }
    return wrong;
}

} // namespace

// Each test builds a Column as a local over the rig's document. The local goes at the end of the
// test function, before cleanup() drops the rig, so the widgets never outlive the document they
// show.
class InspectorMasksTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    std::unique_ptr<DocumentRig> rig;

    // Opens the test picture first, because the masks are written into the recipe of the open
    // picture. The commit closes the edit at once, so a test that counts steps afterwards does not
    // find this one still pending.
    void withMasks(std::vector<LocalMask> masks)
    {
        QVERIFY(rig->open(testPictureName()));
        rig->edit([&](Recipe &r) { r.masks = std::move(masks); });
        rig->doc->editHistory().commit();
    }
    // Gives the document's own recipe by reference, so each call reads the state after the latest
    // edit. A test that wants to change values on the side takes a copy first, as
    // historyListsAndWalks() does.
    const Recipe &recipe() const { return rig->doc->currentLook().recipe; }

private slots:
    // Qt Test calls this once, before the first init(), so the folders and the preset directory
    // already point into the temporary root when the first rig is built.
    void initTestCase()
    {
        isolateFolders(root.path());
        qputenv("HALVEX_PRESETS_DIR", QDir(root.path()).filePath("presets").toUtf8());
    }
    // Runs before every test function and every data row. The settings outlive a rig, and tests
    // here write some of them: folding the layer list stores maskLayersCollapsed, and other tests
    // store a vocabulary. Without the removal, slider names and list state would depend on which
    // test ran before.
    void init()
    {
        for (const char *key : {"maskLayersCollapsed", "vocabulary", "soloSections", "toolCollection"})
            appSettings()->remove(QString::fromLatin1(key));
        DocumentRig::Options options;
        options.pictures = root.path();
        rig = std::make_unique<DocumentRig>(options);
    }
    void cleanup() { rig.reset(); }

    // --- the mask layer list ---
    void layerListShowsNewestFirstAndFolds()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        // Without masks the list is hidden and has no header at all, so the header found after the
        // edit below was built by that edit.
        QVERIFY(c.layers()->isHidden());
        QVERIFY(!c.layers()->findChild<QToolButton *>("maskLayersHeader"));

        rig->edit([](Recipe &r) { r.masks = {mask("A"), mask("B"), mask("C")}; });
        rig->doc->selectMask("B");
        auto *header = c.layers()->findChild<QToolButton *>("maskLayersHeader");
        QVERIFY(header);
        QCOMPARE(header->text(), QStringLiteral("▾  Mask layers (3)"));
        // Hidden rows are left out because a replaced row is hidden at once but deleted only
        // later, so old and new rows can both be children for a while. The recipe holds A, B, C
        // and the list shows them the other way round.
        QStringList order;
        for (QWidget *row : c.layers()->findChildren<QWidget *>("maskLayerRow"))
            if (!row->isHidden())
                order << row->findChild<QPushButton *>("maskName")->text();
        QCOMPARE(order, (QStringList{"Mask C", "Mask B", "Mask A"}));
        auto *selected = c.layerRow("B")->findChild<QPushButton *>("maskName");
        QVERIFY(selected->styleSheet().contains("color: #181818; background: #fab700"));
        QVERIFY(
            c.layerRow("A")->findChild<QPushButton *>("maskName")->styleSheet().contains("color: #d8d8d8"));

        // Open all, then Close all.
        auto *all = c.layers()->findChild<QToolButton *>("maskLayersAll");
        QCOMPARE(all->text(), QStringLiteral("Open all"));
        all->click();
        // An open row is told by its name field: maskNameEdit exists only while the row is open,
        // so finding it or not is the test for open and closed throughout these cases.
        for (const char *id : {"A", "B", "C"})
            QVERIFY(c.layerRow(id)->findChild<QLineEdit *>("maskNameEdit"));
        // The click rebuilt the list, and the button that was clicked may still be a hidden child
        // waiting for deletion. The loop picks the one that is shown, since a plain findChild()
        // could return the old one.
        all = nullptr;
        for (QToolButton *b : c.layers()->findChildren<QToolButton *>("maskLayersAll"))
            if (!b->isHidden())
                all = b;
        QCOMPARE(all->text(), QStringLiteral("Close all"));
        all->click();
        QVERIFY(!c.layerRow("A")->findChild<QLineEdit *>("maskNameEdit"));

        // Folded: only the header, stored.
        for (QToolButton *b : c.layers()->findChildren<QToolButton *>("maskLayersHeader"))
            if (!b->isHidden())
                b->click();
        // Folding is written to the settings and removes the rows, while the header stays with its
        // count and a closed arrow. init() removes the key again for the next test.
        QVERIFY(appSettings()->value("maskLayersCollapsed").toBool());
        QVERIFY(!c.layerRow("A"));
        header = nullptr;
        for (QToolButton *b : c.layers()->findChildren<QToolButton *>("maskLayersHeader"))
            if (!b->isHidden())
                header = b;
        QCOMPARE(header->text(), QStringLiteral("▸  Mask layers (3)"));
    }

    void openRowSlidersEditInPlace()
    {
        withMasks({mask("A"), mask("H", LocalMask::Polygon, "highlights")});
        Column c(*rig->doc);
        c.layerRow("A")->findChild<QToolButton *>("maskRowOpen")->click();
        c.layerRow("H")->findChild<QToolButton *>("maskRowOpen")->click();
        // The lists keep a string property describing what they were last built from. Taking it
        // before the edits and comparing it afterwards shows that changed values alone did not
        // count as a changed list.
        const QString signature = c.layers()->property("signature").toString();
        // A QPointer turns null when its widget is deleted, so the later check can tell the same
        // living row from one that was rebuilt in its place.
        QPointer<QWidget> row = c.layerRow("A");

        sliderIn(row, "Exposure")->setValueAndEmit(1.0);
        // In the layer list Exposure is in stops with the sign turned, so +1 on the slider stores
        // -1.0. Feather is a percentage here: 12.5 is stored as 0.125. The Dodge & Burn rows use
        // other scales for the same two fields.
        QCOMPARE(find(recipe(), "A")->stops, -1.0);
        sliderIn(row, "Feather")->setValueAndEmit(12.5);
        QCOMPARE(find(recipe(), "A")->feather, 0.125);
        // Values are no part of what the rows show as a list: nothing rebuilt.
        QCOMPARE(c.layers()->property("signature").toString(), signature);
        QVERIFY(row && !row->isHidden());
        QCOMPARE(sliderIn(row, "Feather")->value(), 12.5);

        // A highlight layer's row sets its amount and reveals its section.
        QWidget *layerRow = c.layerRow("H");
        // A highlight layer's row offers Highlights in place of Exposure, and that slider writes
        // the mask's recovery unchanged.
        QVERIFY(!sliderIn(layerRow, "Exposure"));
        sliderIn(layerRow, "Highlights")->setValueAndEmit(-30);
        QCOMPARE(find(recipe(), "H")->recovery, -30.0);
        // Folded first, so that the section being open at the end can only come from the click on
        // the layer's name.
        c.inspector->sectionNamed("Highlight Recovery")->setExpanded(false);
        layerRow->findChild<QPushButton *>("maskName")->click();
        QCOMPARE(rig->doc->selectedMaskId(), std::string("H"));
        QVERIFY(c.inspector->sectionNamed("Highlight Recovery")->isExpanded());
    }

    void openMasksSwitchKeepsEveryRowOpen()
    {
        withMasks({mask("A"), mask("B")});
        // The variable is set only while the column is built and removed straight after, so it
        // can't reach later tests. The rows still stay open afterwards, and even a click on a
        // row's own open button leaves it open.
        qputenv("HALVEX_TEST_OPEN_MASKS", "1");
        Column c(*rig->doc);
        qunsetenv("HALVEX_TEST_OPEN_MASKS");
        QVERIFY(c.layerRow("A")->findChild<QLineEdit *>("maskNameEdit"));
        QVERIFY(c.layerRow("B")->findChild<QLineEdit *>("maskNameEdit"));
        c.layerRow("A")->findChild<QToolButton *>("maskRowOpen")->click();
        QVERIFY(c.layerRow("A")->findChild<QLineEdit *>("maskNameEdit"));
    }

    void renamesAreTrimmedAndBlanksIgnored_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // The typed text holds tags and an entity on purpose. Only the outer spaces may go: the
        // rest is stored letter for letter, neither read as markup nor escaped. A name of nothing
        // but spaces leaves the old one in place.
        QTest::newRow("trimmed") << "  Sky <b>&amp;</b>  "
                                 << "Sky <b>&amp;</b>";
        QTest::newRow("blank") << "   "
                               << "Mask A";
    }
    void renamesAreTrimmedAndBlanksIgnored()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        withMasks({mask("A")});
        Column c(*rig->doc);
        c.layerRow("A")->findChild<QToolButton *>("maskRowOpen")->click();
        QPointer<QLineEdit> edit = c.layerRow("A")->findChild<QLineEdit *>("maskNameEdit");
        edit->setText(typed);
        // Setting the text from code does not send editingFinished(), so it is sent by hand. The
        // handler must not rebuild the row on the spot, because the field would be destroyed while
        // still sending its signal.
        emit edit->editingFinished();
        // The rename waits for the event loop, so the field outlives its own signal.
        QVERIFY(edit);
        QCOMPARE(QString::fromStdString(find(recipe(), "A")->name), QStringLiteral("Mask A"));
        // Lets the event loop run the queued rename. Until then the recipe still holds "Mask A",
        // as the check before this line shows.
        QTest::qWait(0);
        QCOMPARE(QString::fromStdString(find(recipe(), "A")->name), stored);
        // Outside text shows literally.
        QCOMPARE(c.layerRow("A")->findChild<QPushButton *>("maskName")->text(),
                 QString(stored).replace("&", "&&"));
    }

    // The eye rebuilds the list from the eye's own signal: the old row goes
    // later, on the event loop.
    void eyeEditsThePictureAndRowsGoLater()
    {
        withMasks({mask("A"), mask("B")});
        Column c(*rig->doc);
        // Another mask is being edited while A's eye is clicked, so the checks below show that the
        // eye acts on its own row's mask and not on the edited one.
        c.inspector->setEditedMask("B");
        QPointer<QWidget> row = c.layerRow("A");
        QToolButton *eyeButton = nullptr;
        // The eye has no text or object name to search for, so it is found by its tooltip. A
        // changed wording there leaves eyeButton null.
        for (QToolButton *b : row->findChildren<QToolButton *>())
            if (b->toolTip() == QLatin1String("This mask on or off."))
                eyeButton = b;
        eyeButton->click();
        QVERIFY(!find(recipe(), "A")->enabled);
        QVERIFY(find(recipe(), "B")->enabled);
        // Straight after the click the old row must still exist, because its button is returning
        // from its own signal, but it must already be hidden. Once the event loop has run, the
        // pointer is null and a lookup by id finds the new row.
        QVERIFY(row);
        QVERIFY(row->isHidden());
        QTRY_VERIFY(!row);
        QVERIFY(c.layerRow("A"));
    }

    // The eye is drawn at 36 px and shown at 18: light grey with a pupil
    // when on, mid grey with a slash when off. Its two drawings are checked
    // point by point, and a grab at the shown size for its shades and size
    // (the real window at twice the size checks the grab point by point).
    void eyeDrawsItsTwoStates()
    {
        QWidget holder;
        holder.setStyleSheet(QStringLiteral("background: #262626;"));
        auto *layout = new QVBoxLayout(&holder);
        QToolButton *eye = eyeToggle(QStringLiteral("On or off."));
        layout->addWidget(eye);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        // The icon is shown at half the size it is drawn at, so both sizes are checked separately
        // below.
        QCOMPARE(eye->iconSize(), QSize(18, 18));
        QVERIFY(eye->autoRaise() && eye->isCheckable());
        const QRgb background = qRgb(38, 38, 38);
        for (bool on : {true, false}) {
            QImage drawing(36, 36, QImage::Format_RGB32);
            drawing.fill(background);
            // The painter is a temporary and ends with this statement, so the image is complete
            // before its pixels are read. The pixel ratio is fixed at 1.0, which gives the 36-px
            // drawing itself on any screen.
            QPainter(&drawing).drawPixmap(
                0, 0, eye->icon().pixmap(QSize(36, 36), 1.0, QIcon::Normal, on ? QIcon::On : QIcon::Off));
            const QStringList wrong = eyeFaults(drawing, QPoint(18, 18), on, background);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        }
        // Shown at 18 px: the pupil reaches full light grey, the shut eye's mid
        // grey nowhere goes past its own shade.
        for (bool on : {true, false}) {
            {
                // As a refresh sets it: the drawing follows the state alone.
                const QSignalBlocker quiet(eye);
                // The blocker keeps toggled() from being sent, so a drawing that changed only in a
                // slot of that signal would stay in its old state here.
                eye->setChecked(on);
            }
            // Filled with the same grey as the holder, so whatever litBox() finds in the grab is
            // the eye and not the pixmap's unset contents.
            QPixmap grabbed(eye->size());
            grabbed.fill(QColor(background));
            eye->render(&grabbed);
            const QImage shot = grabbed.toImage();
            const QRect box = litBox(shot, shot.rect(), background);
            // On, the lid is 16 x 8; off, the slash reaches 12 px above and below.
            const bool sized =
                on ? box.width() >= 15 && box.width() <= 17 && box.height() >= 8 && box.height() <= 9
                   : box.height() >= 13 && box.height() <= 15;
            QVERIFY2(sized, qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
            // The brightest pixel is enough to tell the states apart. On, it must come close to
            // light grey 235 and so reach 225; off, it must lie around mid grey 130, between 100
            // and 135, which also rules out a light pupil showing through.
            int brightest = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    brightest = std::max(brightest, qGray(shot.pixel(x, y)));
            if (on)
                QVERIFY2(brightest >= 225, qPrintable(QString::number(brightest)));
            else
                QVERIFY2(brightest >= 100 && brightest <= 135, qPrintable(QString::number(brightest)));
        }
    }

    // --- Dodge & Burn ---
    void dodgeBurnListAndSelectedRow()
    {
        // Stored before the column is built, so its sliders start under the names "Exposure" and
        // "Local grade". Under the default vocabulary the same two are called "Brightness" and
        // "Contrast", and the lookups below would find nothing.
        appSettings()->setValue("vocabulary", "Darkroom");
        withMasks({mask("A1", LocalMask::Brush), mask("B2"), mask("H", LocalMask::Polygon, "highlights")});
        Column c(*rig->doc);
        QLabel *hint = nullptr;
        for (QLabel *l : c.inspector->sectionNamed("Dodge & Burn")->findChildren<QLabel *>())
            if (l->text().startsWith("Add a mask, then drag"))
                hint = l;
        // The hint is built in any case and only hidden, here because the picture has masks to
        // list.
        QVERIFY(hint && hint->isHidden());
        rig->doc->selectMask("A1");
        // The signature is the selected id, a hash sign, the vocabulary and then the ordinary
        // masks in recipe order. H is missing because highlight layers are listed elsewhere. A
        // change in any of these parts calls for new rows.
        QCOMPARE(c.dodgeBurnList()->property("signature").toString(), QStringLiteral("A1#Darkroom|A1|B2"));

        // The selected brush mask's row sits in the selected-mask box with its brush lines.
        QPointer<QWidget> row = c.maskRow("A1");
        // The selected mask's row does not sit among the others: it is taken out of the list and
        // shown in a box of its own, while B2, which is not selected, stays in the list without
        // sliders.
        QVERIFY(row && !c.dodgeBurnList()->isAncestorOf(row));
        QVERIFY(row->isVisibleTo(c.inspector));
        QVERIFY(sliderIn(row, "Brush size"));
        QVERIFY(buttonIn<QPushButton>(row, "Clear the painting"));
        // The highlight layer's row lives with the other layers, in Highlight Recovery.
        QWidget *layerRow = c.maskRow("H");
        QVERIFY(!layerRow || c.inspector->findChild<QWidget *>("highlightLayers")->isAncestorOf(layerRow));
        QVERIFY(c.dodgeBurnList()->isAncestorOf(c.maskRow("B2")));
        QVERIFY(!sliderIn(c.maskRow("B2"), "Exposure"));

        ParamSlider *exposure = sliderIn(row, "Exposure");
        exposure->setValueAndEmit(100);
        // On this panel 50 slider units make one stop with the sign turned: 100 stores -2.0 stops.
        // The way back agrees, as a mask set to 0.5 stops shows -25 further down.
        QCOMPARE(find(recipe(), "A1")->stops, -2.0);
        sliderIn(row, "Local grade")->setValueAndEmit(-100);
        QCOMPARE(find(recipe(), "A1")->grade, 30.0);
        // Feather is stored unscaled here, 0.04 for 0.04, unlike the layer list's percentage.
        sliderIn(row, "Feather")->setValueAndEmit(0.04);
        QCOMPARE(find(recipe(), "A1")->feather, 0.04);
        rig->edit([](Recipe &r) { r.masks[0].stops = 0.5; });
        QCOMPARE(exposure->value(), -25.0);
        QCOMPARE(c.maskRow("A1"), row.data()); // values rebuild nothing

        // A non-brush selected mask has no brush lines; Mask tools enters mask editing.
        rig->doc->selectMask("B2");
        // With B2 selected, A1's old row may be gone already or merely hidden; both are fine at
        // this point. The next line then waits until it is really deleted.
        QVERIFY(!row || row->isHidden());
        QTRY_VERIFY(!row);
        QWidget *polygon = c.maskRow("B2");
        QVERIFY(sliderIn(polygon, "Exposure"));
        QVERIFY(!sliderIn(polygon, "Brush size"));
        buttonIn<QPushButton>(polygon, "Mask tools…")->click();
        QCOMPARE(c.inspector->editedMask(), std::string("B2"));

        // Clear its tools shows only while the look moved, and puts it back.
        LinkButton *clear = buttonIn<LinkButton>(c.maskRow("B2"), "Clear its tools");
        QVERIFY(clear->isHidden());
        rig->edit([](Recipe &r) {
            // Index 1 is B2. One plain value and one nested under edges are moved, so the
            // comparison with an empty MaskLook shows that clearing reaches both levels.
            r.masks[1].look.vibrance = 12;
            r.masks[1].look.edges.edgeHalo = 5;
        });
        QVERIFY(!clear->isHidden());
        clear->click();
        QCOMPARE(find(recipe(), "B2")->look, MaskLook{});
        QVERIFY(clear->isHidden());
    }

    // Selecting another mask makes only the rows of the old and the new
    // selection again: the other rows stay, and the list keeps its order.
    void selectingAnotherMaskRemakesOnlyItsRows()
    {
        withMasks({mask("A"), mask("B"), mask("C"), mask("D")});
        Column c(*rig->doc);
        rig->doc->selectMask("B");
        // Three rows that are not selected at the start: A must survive the change of selection in
        // both lists, while D has to be remade because it becomes the selected one.
        QPointer<QWidget> a = c.maskRow("A"), d = c.maskRow("D"), layerA = c.layerRow("A");
        // Walks the layout and not the child list, because the layout holds the order the user
        // sees, and a remade row may sit at another place among the children.
        const auto listed = [&] {
            QStringList ids;
            QLayout *layout = c.dodgeBurnList()->layout();
            for (int i = 0; i < layout->count(); ++i)
                ids << layout->itemAt(i)->widget()->property("maskId").toString();
            return ids.join(',');
        };
        QCOMPARE(listed(), QStringLiteral("A,C,D"));

        // B leaves the selected box and must go back between A and C, not to the end, while D
        // leaves the list. From A,C,D the list becomes A,B,C.
        rig->doc->selectMask("D");
        QCOMPARE(listed(), QStringLiteral("A,B,C"));
        QCOMPARE(c.maskRow("A"), a.data());
        QVERIFY(sliderIn(c.maskRow("D"), "Feather") && !c.dodgeBurnList()->isAncestorOf(c.maskRow("D")));
        QVERIFY(!sliderIn(c.maskRow("B"), "Feather"));
        // The signature names all four masks although only three are in the list, since the
        // selected one counts too. "Photographic" is the vocabulary in force when the setting is
        // absent.
        QCOMPARE(c.dodgeBurnList()->property("signature").toString(),
                 QStringLiteral("D#Photographic|A|B|C|D"));
        // The layer list restyles the two names in place.
        QCOMPARE(c.layerRow("A"), layerA.data());
        QVERIFY(
            c.layerRow("D")->findChild<QPushButton *>("maskName")->styleSheet().contains("color: #181818"));
        QVERIFY(
            c.layerRow("B")->findChild<QPushButton *>("maskName")->styleSheet().contains("color: #d8d8d8"));
        // Waiting for D's old row runs the event loop and with it any pending deletion, so the
        // check on A afterwards shows that A was not waiting to be deleted as well.
        QTRY_VERIFY(!d);
        QVERIFY(a);

        // An empty id selects nothing, so the box is emptied and D returns to the list as a short
        // row without sliders.
        rig->doc->selectMask("");
        QCOMPARE(listed(), QStringLiteral("A,B,C,D"));
        QVERIFY(!sliderIn(c.maskRow("D"), "Feather"));
    }

    void vocabularyRenamesTheSpecSliders()
    {
        withMasks({mask("A")});
        Column c(*rig->doc);
        rig->doc->selectMask("A");
        QVERIFY(sliderIn(c.maskRow("A"), "Brightness"));
        QVERIFY(sliderIn(c.maskRow("A"), "Contrast"));
        // True stands for the names also used under "Darkroom". The sliders take their names when
        // their row is made, so the check waits for rows made anew.
        c.inspector->setVocabulary(true);
        c.inspector->refresh();
        QTRY_VERIFY(sliderIn(c.maskRow("A"), "Exposure"));
        QVERIFY(sliderIn(c.maskRow("A"), "Local grade"));
    }

    void refineShowsForAiMasksOnly_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("shown");
        // The shape is passed as a plain int because the column is declared with that type, and
        // mask() takes an int too.
        QTest::newRow("polygon") << int(LocalMask::Polygon) << false;
        QTest::newRow("brush") << int(LocalMask::Brush) << false;
        QTest::newRow("ai") << int(LocalMask::Ai) << true;
    }
    void refineShowsForAiMasksOnly()
    {
        QFETCH(int, shape);
        QFETCH(bool, shown);
        withMasks({mask("A", shape)});
        Column c(*rig->doc);
        rig->doc->selectMask("A");
        Disclosure *refine = nullptr;
        for (Disclosure *d : c.maskRow("A")->findChildren<Disclosure *>())
            if (d->title == QLatin1String("Refine edge"))
                refine = d;
        // The group is built for every shape and only hidden when it doesn't apply, so it can be
        // fetched and its sliders used in all three rows of the data.
        QCOMPARE(!refine->isHidden(), shown);
        // The spy starts after the selection, so it counts only the slider's edit. Exactly one
        // signal means that the refresh which follows the edit, and which sets the slider again,
        // does not write back to the document.
        QSignalSpy changed(rig->doc.get(), &Document::changed);
        sliderIn(refine, "Shift edge")->setValueAndEmit(-40);
        QCOMPARE(find(recipe(), "A")->refineShift, -40.0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(sliderIn(refine, "Shift edge")->value(), -40.0);
    }

    void rangeEditorKindsAndPicking()
    {
        withMasks({mask("A"), mask("B")});
        Column c(*rig->doc);
        rig->doc->selectMask("A");
        QWidget *row = c.maskRow("A");
        auto *kind = row->findChild<Segmented *>();
        // These pointers are used to the end of the test, through several changes of kind. That
        // works because the editor shows and hides its parts and does not make the row again.
        ParamSlider *from = sliderIn(row, "From");
        ParamSlider *amount = sliderIn(row, "Amount");
        QPushButton *pick = buttonIn<QPushButton>(row, "Pick a color");
        QVERIFY(from->isHidden() && amount->isHidden() && pick->parentWidget()->isHidden());

        // Segment 1 limits the mask by brightness and brings up From and To, starting at 50 and
        // 100, the upper half of the range.
        kind->click(1);
        QCOMPARE(find(recipe(), "A")->range.kind, std::string("brightness"));
        QVERIFY(!from->isHidden());
        QCOMPARE(from->value(), 50.0);
        QCOMPARE(sliderIn(row, "To")->value(), 100.0);

        kind->click(2);
        // The color kind has no From and To, and Amount stays hidden as long as no color has been
        // picked. The button's parent is checked because the whole line it sits in is hidden or
        // shown.
        QVERIFY(from->isHidden() && amount->isHidden() && !pick->parentWidget()->isHidden());
        // The button works as a switch: one click arms the picker in the document and asks for a
        // click on the picture, a second click calls it off and restores the label.
        pick->click();
        QVERIFY(rig->doc->pickers().rangeColor);
        QCOMPARE(pick->text(), QStringLiteral("Click the picture…"));
        pick->click();
        QVERIFY(!rig->doc->pickers().rangeColor);
        QCOMPARE(pick->text(), QStringLiteral("Pick a color"));

        // A pick of mid grey: "Pick again", Amount and a grey swatch; All keeps the pick.
        rig->edit([](Recipe &r) {
            // A pick is imitated by writing its result into the recipe, so no click on the picture
            // is needed. Only the lightness is set; 50 with no color in it is the mid grey.
            r.masks[0].range.picked = true;
            r.masks[0].range.l = 50;
        });
        QCOMPARE(pick->text(), QStringLiteral("Pick again"));
        QVERIFY(!amount->isHidden());
        kind->click(0);
        QVERIFY(find(recipe(), "A")->range.picked);
        QCOMPARE(find(recipe(), "A")->range.kind, std::string());
        // No segment matches the kind "hue", so the control shows segment 0, the one for no range,
        // instead of keeping an invalid position.
        rig->edit([](Recipe &r) { r.masks[0].range.kind = "hue"; });
        QCOMPARE(kind->current(), 0);
    }

    // --- highlight layers ---
    void highlightLayersApartFromMasks()
    {
        LocalMask whole = mask("L1", LocalMask::Polygon, "highlights");
        whole.name = "Layer 1";
        whole.feather = 0;
        // The corners lie a full picture width and height outside the frame, which runs from 0 to
        // 1, so the polygon covers all of it.
        whole.points = {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}};
        // An exact copy of the whole-frame layer except for id and name. If the two rows then
        // differ in having a Feather slider, the name alone has decided it.
        LocalMask named = whole;
        named.id = "P1";
        named.name = "Polygon 1";
        withMasks({mask("M1"), whole, named, mask("B1", LocalMask::Brush, "highlights")});
        Column c(*rig->doc);
        // The Highlight Recovery panel holds the editor.
        auto *list =
            c.inspector->findChild<QWidget *>("highlightLayers")->findChild<QWidget *>("highlightLayerList");
        // Only the three highlight layers are listed, in recipe order. Nothing stands before the
        // first bar, and M1 is absent just as L1 is absent from the Dodge & Burn signature.
        QCOMPARE(list->property("signature").toString(), QStringLiteral("|L1|P1|B1"));
        QVERIFY(!c.dodgeBurnList()->property("signature").toString().contains("L1"));

        // The whole-frame layer has no Feather; a polygon not named "Layer…" has.
        const auto rowOf = [&](const QString &id) -> QWidget * {
            // Replaced rows stay children until they are deleted, so the id alone could match an
            // old row; only the one not hidden is taken. The result is asked for anew after each
            // selection, since selecting changes the rows.
            for (QWidget *w : list->findChildren<QWidget *>("itemRow"))
                if (w->property("maskId").toString() == id && !w->isHidden())
                    return w;
            return nullptr;
        };
        rig->doc->selectMask("L1");
        QVERIFY(sliderIn(rowOf("L1"), "Highlights"));
        QVERIFY(!sliderIn(rowOf("L1"), "Feather"));
        QVERIFY(c.inspector->editedMask().empty()); // a layer scopes no panel
        rig->doc->selectMask("P1");
        QVERIFY(sliderIn(rowOf("P1"), "Feather"));
        QVERIFY(!sliderIn(rowOf("L1"), "Feather"));
        rig->doc->selectMask("B1");
        QVERIFY(sliderIn(rowOf("B1"), "Brush size"));
        // Every row has its amount; a reset gives 0, not a new layer's -50.
        ParamSlider *amount = sliderIn(rowOf("L1"), "Highlights");
        amount->setValueAndEmit(-70);
        QCOMPARE(find(recipe(), "L1")->recovery, -70.0);
        QTest::mouseDClick(amount->slider(), Qt::LeftButton);
        QCOMPARE(find(recipe(), "L1")->recovery, 0.0);
    }

    // --- colour panels ---
    void colorGradingSummaryAndPresets()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        Section *s = c.inspector->sectionNamed("Color Grading");
        // The fractions show the rounding in the summary: 200.4 becomes 200 and 35.6 becomes 36.
        // The wheels left alone read "No tint".
        rig->edit([](Recipe &r) { r.colorGrade.midtones = {200.4, 35.6, -12}; });
        QStringList summaries;
        for (QLabel *l : s->findChildren<QLabel *>("gradeSummary"))
            summaries << l->text();
        QCOMPARE(summaries, (QStringList{"No tint", "Hue 200°  ·  Sat 36  ·  Lum -12", "No tint"}));

        // The shipped colour grades are offered from the start, before the user's.
        auto *preset = s->findChild<Choice *>();
        // The expected names are read from the document's own preset list, so the test holds
        // whatever number of grades is shipped, and with none the control must be hidden.
        QStringList shipped;
        for (const presets::Preset &p : rig->doc->presetList())
            if (p.builtIn && p.parts == QStringList{"colorGrade"})
                shipped << p.name;
        QCOMPARE(preset->isHidden(), shipped.isEmpty());
        rig->edit([](Recipe &r) { r.colorGrade.shadows = {180, 20, 0}; });
        rig->doc->savePreset("Color grade · Teal", {"colorGrade"}, {});
        rig->edit([](Recipe &r) {
            // The teal shadows are cleared first, so the second preset holds highlights only and
            // the two grades can be told apart.
            r.colorGrade = ColorGrade{};
            r.colorGrade.highlights = {40, 30, 5};
        });
        rig->doc->savePreset("Color grade - Warm", {"colorGrade"}, {});
        // Holds a vignette besides the grade, so it must not appear in the list: only presets made
        // of the grade alone are offered.
        rig->doc->savePreset("Two parts", {"colorGrade", "vignette"}, {});
        QVERIFY(!preset->isHidden());
        QStringList items;
        for (int i = 0; i < preset->combo->count(); ++i)
            items << preset->combo->itemText(i);
        // Both ways of writing the prefix, with a dot and with a hyphen, are cut from the shown
        // text. The entry's value keeps the full name, which is what the next check compares, and
        // it points to "Warm" because the recipe holds that grade now.
        QCOMPARE(items, (QStringList{"Choose…"} + shipped + QStringList{"Warm", "Teal"}));
        QCOMPARE(preset->value().toString(), QStringLiteral("Color grade - Warm"));

        // Choosing a grade copies the grade alone, in one step.
        rig->edit([](Recipe &r) { r.vibrance = 9; });
        rig->doc->editHistory().commit();
        const std::size_t steps = rig->steps();
        choose(preset, QStringLiteral("Color grade · Teal"));
        QCOMPARE(recipe().colorGrade.shadows, (GradeWheel{180, 20, 0}));
        QCOMPARE(recipe().vibrance, 9.0);
        QVERIFY(rig->idle());
        QCOMPARE(rig->steps(), steps + 1);
        // Reset keeps Blending at 50.
        buttonIn<LinkButton>(s, "Reset color grading")->click();
        QCOMPARE(recipe().colorGrade, ColorGrade{});
        QCOMPARE(preset->value().toString(), QString());
    }

    void calibrationCameraLooks()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        Section *s = c.inspector->sectionNamed("Calibration");
        auto *look = s->findChild<Choice *>();
        QCOMPARE(look->value().toString(), QStringLiteral("none"));
        const std::size_t steps = rig->steps();
        choose(look, QStringLiteral("canon"));
        // One choice writes all seven calibration values together and counts as one undo step.
        QCOMPARE(recipe().calibration, (Calibration{6, 12, -6, 6, -4, 6, 2}));
        QVERIFY(rig->idle());
        QCOMPARE(rig->steps(), steps + 1);
        QCOMPARE(look->value().toString(), QStringLiteral("canon"));
        // The control works out its entry from the values themselves: as soon as one of the seven
        // no longer fits a listed look, it reads "custom". Choosing "custom" by hand therefore has
        // nothing to write, and the tint stays at 3.
        sliderIn(s, "Shadows tint")->setValueAndEmit(3);
        QCOMPARE(look->value().toString(), QStringLiteral("custom"));
        choose(look, QStringLiteral("custom"));
        QCOMPARE(recipe().calibration.shadowsTint, 3.0);
        buttonIn<LinkButton>(s, "Reset calibration")->click();
        QCOMPARE(look->value().toString(), QStringLiteral("none"));
    }

    // A mask's own look past the looks' budget: the slider's edit is refused,
    // the slider shows the mask's value again and the reason shows under the
    // mask tools; the next edit that fits takes the reason away.
    void maskLookPastItsBudgetIsRefusedAtTheSlider()
    {
        // Gradients: each draws in one pass, so the looks' budget binds first.
        LocalMask withLook = mask("L", LocalMask::Gradient);
        withLook.points = {{0.5, 0.1}, {0.5, 0.5}};
        withLook.look.saturation = 10;
        QVERIFY(rig->open(testPictureName()));
        // How many such masks fit is worked out from the real limit and the real cost of one,
        // rounded down, so the test follows if either is changed.
        const int fit = int(recipelimits::maxLookPasses / recipelimits::lookPasses(withLook, recipe()));
        std::vector<LocalMask> masks;
        for (int i = 0; i < fit; ++i) {
            masks.push_back(withLook);
            // The copies need ids of their own, since edits and lookups find a mask by id.
            masks.back().id = "L" + std::to_string(i);
        }
        masks.push_back(withLook);
        masks.back().id = "X";
        // An empty look is not counted against the budget, so the document takes this extra mask.
        // The size check below makes sure that no mask was dropped on the way in.
        masks.back().look = MaskLook{};
        withMasks(masks);
        QCOMPARE(int(recipe().masks.size()), fit + 1);
        Column c(*rig->doc);
        c.window.show();
        auto *limit = c.window.findChild<QLabel *>("editLimit");
        QVERIFY(limit && !limit->isVisibleTo(&c.window));
        // While a mask is edited, the Presence sliders read and write that mask's look and not the
        // picture's own values. The same slider object is used again for the picture at the end.
        c.inspector->setEditedMask("X");
        ParamSlider *saturation = c.slider("Presence", "Saturation");
        saturation->setValueAndEmit(10);
        QCOMPARE(find(recipe(), "X")->look.saturation, 0.0);
        QCOMPARE(saturation->value(), 0.0);
        QVERIFY(limit->isVisibleTo(&c.window));
        // X is counted in the total but not among those that keep their look: with room for N
        // masks, the message speaks of N out of N + 1.
        QVERIFY2(limit->text().contains(
                     QStringLiteral("only %1 of the picture's %2 masks with a look of their own")
                         .arg(fit)
                         .arg(fit + 1)),
                 qPrintable(limit->text()));
        c.slider("Presence", "Vibrance")->setValueAndEmit(5); // a vibrance look costs a pass too
        QVERIFY(limit->isVisibleTo(&c.window));
        c.inspector->setEditedMask({});
        saturation->setValueAndEmit(10); // the picture's own saturation
        QCOMPARE(recipe().saturation, 10.0);
        QVERIFY(!limit->isVisibleTo(&c.window));
    }

    void channelMixerRowsAndMaskEditing()
    {
        withMasks({mask("A")});
        Column c(*rig->doc);
        Section *s = c.inspector->sectionNamed("Channel Mixer");
        auto *output = s->findChild<Segmented *>();
        LinkButton *reset = buttonIn<LinkButton>(s, "Reset channel mixer");
        QVERIFY(reset->isHidden());
        const std::size_t steps = rig->steps();
        // Switching the output only changes which three values the sliders show, so no step may be
        // added. For the blue output, Blue stands at 100, the value that leaves the channel as it
        // is.
        output->click(2);
        QCOMPARE(rig->steps(), steps);
        QCOMPARE(sliderIn(s, "Blue")->value(), 100.0);
        output->click(0);
        sliderIn(s, "Green")->setValueAndEmit(130);
        // With the first output chosen, Green is the second value of the array. Its neutral
        // setting is 0, which the reset restores, after which the reset link hides again.
        QCOMPARE(recipe().channelMixer[1], 130.0);
        QVERIFY(!reset->isHidden());
        reset->click();
        QCOMPARE(recipe().channelMixer[1], 0.0);

        // Hidden while a mask is edited, listed again once editing ends.
        Section *skin = c.inspector->sectionNamed("Skin Tone");
        QVERIFY(!s->isHidden() && !skin->isHidden());
        c.inspector->setEditedMask("A");
        QVERIFY(s->isHidden() && skin->isHidden());
        c.inspector->setEditedMask({});
        QVERIFY(!s->isHidden());
        QVERIFY(!skin->isHidden());
    }

    void skinToneSlidersAndPick()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        Section *s = c.inspector->sectionNamed("Skin Tone");
        ParamSlider *even = sliderIn(s, "Lightness uniformity");
        // There is nothing to even out before a tone is picked, so the slider is disabled, and the
        // swatch shows a plain dark grey.
        QVERIFY(!even->isEnabled());
        QCOMPARE(s->findChild<QLabel *>("skinSwatch")->styleSheet(),
                 QStringLiteral("background: #3c3c3c; border: 1px solid #666; border-radius: 4px;"));
        rig->edit([](Recipe &r) {
            r.skinTone.picked = true;
            r.skinTone.lightness = 0.7;
        });
        QVERIFY(even->isEnabled());
        even->setValueAndEmit(20);
        // Labels and fields cross here: "Lightness uniformity" writes lightnessEven, while
        // "Lightness softening" writes lightnessUniformity. Each edit is checked against both
        // fields, so a swapped binding would be noticed.
        QCOMPARE(recipe().skinTone.lightnessEven, 20.0);
        QCOMPARE(recipe().skinTone.lightnessUniformity, 0.0);
        sliderIn(s, "Lightness softening")->setValueAndEmit(15);
        QCOMPARE(recipe().skinTone.lightnessUniformity, 15.0);
        QCOMPARE(recipe().skinTone.lightnessEven, 20.0);
        buttonIn<LinkButton>(s, "Reset skin tone")->click();
        QCOMPARE(recipe().skinTone, Recipe::SkinTone{});
        QVERIFY(!even->isEnabled());
    }

    // --- vignettes ---
    void smartVignetteOneMask()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        Section *s = c.inspector->sectionNamed("Smart Vignette");
        ParamSlider *intensity = sliderIn(s, "Intensity");
        QVERIFY(intensity->isHidden());
        rig->doc->addSmartVignette();
        // The second call must find the vignette already there and add nothing. It is recognised
        // by its role, which is also what the loop below counts.
        rig->doc->addSmartVignette();
        int count = 0;
        for (const LocalMask &m : recipe().masks)
            count += m.role == "vignette";
        QCOMPARE(count, 1);
        QVERIFY(!intensity->isHidden());
        QCOMPARE(intensity->value(), 40.0);
        QCOMPARE(buttonIn<QPushButton>(s, "Pick the Subject Again")->text(),
                 QStringLiteral("Pick the Subject Again"));
        intensity->setValueAndEmit(-50);
        // The vignette is the picture's only mask, so front() is it. Intensity keeps its sign,
        // unlike the Exposure sliders of the mask rows: -50 stores -1.0 stops.
        QCOMPARE(recipe().masks.front().stops, -1.0);
        sliderIn(s, "Feather")->setValueAndEmit(100);
        // The slider's 100 stands for a feather of 0.3. Brush size runs on the same scale, so 50
        // gives 0.15, but it is kept by the document and not in the mask.
        QCOMPARE(recipe().masks.front().feather, 0.3);
        sliderIn(s, "Brush size")->setValueAndEmit(50);
        QCOMPARE(rig->doc->brushSizeNow(), 0.15);
        // Listed as an ordinary row of the mask layer list.
        QVERIFY(c.layerRow(QString::fromStdString(recipe().masks.front().id)));
    }

    // --- bound sliders ---
    void boundSliderDragTypingAndReset()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        ParamSlider *dehaze = sliderIn(c.inspector->sectionNamed("Dehaze"), "Dehaze");
        QVERIFY(rig->idle());
        const std::size_t steps = rig->steps();

        // A drag is one undo step, and its undo restores the value before it.
        *rig->buttonDown = true;
        // While the button counts as held, the four values belong to one edit, and the step is
        // made only after release. Undo therefore goes from 31 straight to 0, not to 20.
        for (double v : {5.0, 12.0, 20.0, 31.0})
            dehaze->setValueAndEmit(v);
        *rig->buttonDown = false;
        QVERIFY(rig->idle());
        QCOMPARE(rig->steps(), steps + 1);
        QCOMPARE(recipe().dehaze, 31.0);
        rig->doc->editHistory().undo();
        QCOMPARE(recipe().dehaze, 0.0);
        QCOMPARE(dehaze->value(), 0.0);

        // A reset at the default makes no step.
        QTest::mouseDClick(dehaze->findChild<QLabel *>(), Qt::LeftButton);
        QVERIFY(rig->idle());
        QCOMPARE(rig->steps(), steps);

        // Typed with a comma, and above the range.
        ParamSlider *exposure = c.slider("Negative Exposure", "Exposure");
        QVERIFY(exposure);
        // Types as a user would: a double click on the label that shows the value opens a text
        // field, which is then filled and finished by hand. The label is found by its text,
        // because a slider has a name label as well.
        const auto type = [&](ParamSlider *p, const QString &text) {
            QLabel *value = nullptr;
            for (QLabel *l : p->findChildren<QLabel *>())
                if (l->text() == p->valueText())
                    value = l;
            QTest::mouseDClick(value, Qt::LeftButton);
            auto *field = p->findChild<QLineEdit *>();
            field->setText(text);
            emit field->editingFinished();
        };
        // The comma is read as a decimal point and the unit is ignored, giving 1.5. In the next
        // entry 400 is cut to the slider's upper end, 100.
        type(exposure, QStringLiteral("1,5 EV"));
        QCOMPARE(recipe().exposureEV, 1.5);
        type(dehaze, QStringLiteral("400"));
        QCOMPARE(recipe().dehaze, 100.0);
    }

    // The summary line is faint once the balance is known (orange only while decoding).
    void whiteBalanceSummaryTextAndColour()
    {
        QVERIFY(rig->open(testPictureName()));
        QVERIFY(rig->idle());
        Column c(*rig->doc);
        auto *summary = c.inspector->findChild<QLabel *>("whiteBalanceSummary");
        rig->doc->setCustomWhiteBalance(5200, -12);
        QCOMPARE(summary->text(), QStringLiteral("5200 K · tint -12"));
        QCOMPARE(summary->palette().color(QPalette::WindowText), theme::faintTextColor());
        // Zero is written with a plus sign, and setting the tint alone leaves the 5200 K
        // untouched.
        rig->doc->setCustomTint(0);
        QCOMPARE(summary->text(), QStringLiteral("5200 K · tint +0"));
    }

    // The sliders show the balance in effect; moving one from a fixed mode
    // starts a custom balance from there, in Custom it moves only its value.
    void whiteBalanceSlidersFollowTheMode()
    {
        // Given to the scripted engine before the picture is opened, so that the open already
        // reports it.
        rig->script->asShotTemperature = 4000;
        QVERIFY(rig->open(testPictureName()));
        QVERIFY(rig->drain());
        Column c(*rig->doc);
        ParamSlider *temperature = c.slider("White Balance", "Temperature");
        ParamSlider *tint = c.slider("White Balance", "Tint");
        rig->doc->setWhiteBalanceMode(7);
        QVERIFY(std::abs(temperature->value() - 4490.6) < 0.05);
        QCOMPARE(temperature->valueText(), QStringLiteral("4491 K"));
        rig->doc->setWhiteBalanceMode(2);
        // The values come from floats, so the expected ones are written as floats and widened.
        // 10.011f is not the same number as the double 10.011, and the comparison is close enough
        // to tell them apart.
        QCOMPARE(temperature->value(), double(5501.5f));
        QCOMPARE(tint->value(), double(10.011f));
        // Moving only the tint switches to Custom and takes the temperature shown by the fixed
        // mode along. Otherwise the picture would jump to some older custom temperature.
        tint->setValueAndEmit(20);
        QCOMPARE(rig->doc->currentLook().whiteBalance, 6);
        QCOMPARE(rig->doc->currentLook().customTemperature, double(5501.5f));
        QCOMPARE(rig->doc->currentLook().customTint, 20.0);
        temperature->setValueAndEmit(6000);
        QCOMPARE(rig->doc->currentLook().whiteBalance, 6);
        QCOMPARE(rig->doc->currentLook().customTemperature, 6000.0);
        QCOMPARE(rig->doc->currentLook().customTint, 20.0);
    }

    // --- finishing panels ---
    void bloomWritesTheWholeRecord()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        Section *s = c.inspector->sectionNamed("Bloom & Glow");
        // The effects are optional in the recipe and absent until one is used. Switching bloom on
        // creates a full record with defaults for everything else, and the reset removes the
        // record rather than leaving one with all effects off.
        QVERIFY(!recipe().effects);
        ToggleRow *bloom = nullptr;
        for (ToggleRow *t : s->findChildren<ToggleRow *>())
            if (t->toolTip().startsWith("Diffusion"))
                bloom = t;
        QVERIFY(!bloom->isChecked());
        // Sends the signal directly instead of clicking, so the row's own check mark plays no part
        // in what gets written.
        emit bloom->toggled(true);
        GlowLook want;
        want.bloom.enabled = true;
        QVERIFY(recipe().effects);
        QCOMPARE(*recipe().effects, want);
        buttonIn<LinkButton>(s, "Reset bloom && glow")->click();
        QVERIFY(!recipe().effects);
    }

    void borderColourGivesAMatInOneStep()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        Section *s = c.inspector->sectionNamed("Border");
        const std::size_t steps = rig->steps();
        Segmented *colour = nullptr;
        for (Segmented *seg : s->findChildren<Segmented *>())
            if (seg->labels() == QStringList{"White", "Black"})
                colour = seg;
        // A colour would show nothing without a border, so picking one also sets the thin style,
        // both in a single step. Going back to white then changes the colour alone and keeps the
        // border.
        colour->click(1);
        QCOMPARE(recipe().border.style, int(Recipe::Border::Thin));
        QVERIFY(recipe().border.color);
        QVERIFY(rig->idle());
        QCOMPARE(rig->steps(), steps + 1);
        colour->click(0);
        QCOMPARE(recipe().border.style, int(Recipe::Border::Thin));
        QVERIFY(!recipe().border.color);
    }

    void borderFramesAreGrouped()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        Section *s = c.inspector->sectionNamed("Border");
        auto *frame = s->findChild<Choice *>();
        // Frames of the test's own: a dark edge round a white window.
        const QDir folder(framesFolder());
        folder.mkpath(".");
        // The picture is 80 by 60 with an edge of 10 px all round, which leaves a white window of
        // 60 by 40 for the photo.
        QImage scan(80, 60, QImage::Format_RGB32);
        scan.fill(QColor(20, 20, 20));
        for (int y = 10; y < 50; ++y)
            for (int x = 10; x < 70; ++x)
                scan.setPixelColor(x, y, Qt::white);
        for (const char *name : {"35MM_x.png", "120_y.jpg", "other.png"})
            QVERIFY(scan.save(folder.filePath(name)));
        // The files were written after the column was built, so the folder has to be read again
        // before they can appear in the list.
        buttonIn<LinkButton>(s, "Look again")->click();
        QStringList items;
        for (int i = 0; i < frame->combo->count(); ++i)
            items << frame->combo->itemText(i);
        // The list is flat, with headings as entries among the frames, so a frame belongs to a
        // heading that stands above it. Being below one heading is not proof enough, which is why
        // "120_y" must also stand above the next heading.
        const auto before = [&](const QString &heading, const QString &item) {
            const int h = items.indexOf(heading);
            const int i = items.indexOf(item);
            return h >= 0 && i > h;
        };
        QCOMPARE(items.first(), QStringLiteral("None"));
        QVERIFY2(before("35mm film", "35MM_x"), qPrintable(items.join(',')));
        QVERIFY(before("120 film", "120_y") && !before("Print borders", "120_y"));
        QVERIFY(before("Print borders", "other"));
        choose(frame, QStringLiteral("other"));
        QCOMPARE(recipe().border.frame, std::string("other"));
        // The folder is shared by all tests of the run, so the frames are removed again and later
        // lists do not show them.
        for (const char *name : {"35MM_x.png", "120_y.jpg", "other.png"})
            QFile::remove(folder.filePath(name));
    }

    void outputVocabularyAndPreviewSize()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        Section *s = c.inspector->sectionNamed("Output");
        Choice *names = nullptr;
        Choice *preview = nullptr;
        // The section has several choices of the same class, so each is told by the text of its
        // label.
        for (Choice *ch : s->findChildren<Choice *>()) {
            if (ch->label->text() == QLatin1String("Control names"))
                names = ch;
            if (ch->label->text() == QLatin1String("Preview size"))
                preview = ch;
        }
        QCOMPARE(names->value().toInt(), 0);
        choose(names, 1);
        QCOMPARE(appSettings()->value("vocabulary").toString(), QStringLiteral("Darkroom"));
        QCOMPARE(names->value().toInt(), 1);
        choose(preview, 2048);
        QCOMPARE(appSettings()->value("previewSize").toInt(), 2048);
        // 0 is also the state to leave behind: init() does not remove previewSize, so a size left
        // at 2048 would carry over into the tests that follow.
        choose(preview, 0);
        QCOMPARE(appSettings()->value("previewSize").toInt(), 0);
        QCOMPARE(rig->doc->chosenPreviewSize(), 0);
    }

    void historyListsAndWalks()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        auto *list = c.inspector->findChild<QListWidget *>("historyList");
        QCOMPARE(list->count(), 1);
        QVERIFY(list->item(0)->font().weight() == QFont::DemiBold);
        // The steps are counted from here, so the checks hold whether or not opening the picture
        // leaves steps of its own.
        const std::size_t opened = rig->steps();
        for (double v : {10.0, 20.0, 30.0}) {
            Recipe r = recipe();
            r.vibrance = v;
            r.saturation = v;
            rig->commitEdit(r);
        }
        QCOMPARE(rig->steps(), opened + 3);
        rig->doc->editHistory().undo();
        const int n = int(rig->doc->editHistory().undoList().size());
        // One row for each step, done or undone, plus the "Opened" row at the bottom. The newest
        // is on top, so after one undo row 0 is the undone step, faint and italic, and row 1 is
        // the bold current state.
        QCOMPARE(list->count(), int(opened) + 4);
        QVERIFY(list->item(0)->font().italic());
        QCOMPARE(list->item(0)->foreground().color(), theme::faintTextColor());
        // Each row carries the number of steps that are done when the history stands at it, here
        // the present length of the undo list.
        QCOMPARE(list->item(1)->data(Qt::UserRole).toInt(), n);
        QVERIFY(list->item(1)->font().weight() == QFont::DemiBold);
        QCOMPARE(list->item(list->count() - 1)->text(), QStringLiteral("Opened"));
        // The walk runs after the click's own signal.
        emit list->itemClicked(list->item(list->count() - 1));
        // Right after the click nothing has moved yet. Walking at once would change the list while
        // it is still sending the signal about one of its own items.
        QCOMPARE(int(rig->doc->editHistory().undoList().size()), n);
        QTRY_VERIFY(rig->doc->editHistory().undoList().empty());
        QCOMPARE(recipe().vibrance, 0.0);
        // The top row is the newest undone step, so clicking it walks forward again through all
        // three.
        emit list->itemClicked(list->item(0));
        QTRY_COMPARE(rig->steps(), opened + 3);

        // A preset step from an edits file: its name shows as written, tooltip too.
        Recipe r = recipe();
        r.vibrance = 44;
        rig->doc->editHistory().perform("Preset: <b>Warm</b>", [&] { rig->doc->setRecipe(r); });
        QCOMPARE(list->item(0)->text(), QStringLiteral("●  <b>Warm</b>"));
        QCOMPARE(list->item(0)->foreground().color(), QColor(185, 116, 255));
        // A tooltip may be read as rich text, so the name has to be escaped in it. Turning it back
        // into plain text shows what the user sees: the tags as written, not bold type.
        QTextDocument tip;
        tip.setHtml(list->item(0)->toolTip());
        QCOMPARE(tip.toPlainText(), QStringLiteral("Preset applied: <b>Warm</b>"));
        // Undone, it keeps its dot but is faint and italic, not purple.
        rig->doc->editHistory().undo();
        QCOMPARE(list->item(0)->text(), QStringLiteral("●  <b>Warm</b>"));
        QVERIFY(list->item(0)->font().italic());
        QCOMPARE(list->item(0)->foreground().color(), theme::faintTextColor());
        QVERIFY(list->item(1)->font().weight() == QFont::DemiBold);
        rig->doc->editHistory().redo();

        // Only a label that starts with "Preset: ", letter case counting, is a preset step.
        for (const char *label : {"Paste: Preset: Cool", "preset: Cool"}) {
            // The vibrance is raised by one each time, so that every perform() makes a real change
            // and with it a step. The row shows the whole label in the normal colour, without dot
            // or tooltip prefix.
            rig->doc->editHistory().perform(label, [&] {
                r.vibrance += 1;
                rig->doc->setRecipe(r);
            });
            QCOMPARE(list->item(0)->text(), QString::fromUtf8(label));
            QCOMPARE(list->item(0)->toolTip(), QString::fromUtf8(label));
            QCOMPARE(list->item(0)->foreground().color(), theme::textColor());
        }

        // Drags of one control that fold into one step leave the rows untouched.
        rig->doc->editHistory().clock = [] { return 0.0; };
        const auto drag = [&](double v) {
            *rig->buttonDown = true;
            rig->edit([v](Recipe &x) { x.vibrance = v; });
            *rig->buttonDown = false;
            return rig->idle();
        };
        QVERIFY(drag(60));
        const std::size_t dragged = rig->steps();
        const int rows = list->count();
        // A mark put on the item itself. Rows made again would come without it, so finding it
        // after the second drag shows that the list was left alone, which an equal row count would
        // not prove.
        list->item(0)->setData(Qt::UserRole + 1, true);
        QVERIFY(drag(70));
        QCOMPARE(rig->steps(), dragged);
        QCOMPARE(recipe().vibrance, 70.0);
        QCOMPARE(list->count(), rows);
        QVERIFY(list->item(0)->data(Qt::UserRole + 1).toBool());
    }

    // The Presets list keeps its rows over refreshes that change nothing it
    // shows, and is made again for a new preset or a group's new colour.
    void presetListRebuiltOnlyWhenItChanges()
    {
        QVERIFY(rig->open(testPictureName()));
        rig->doc->savePreset("Night", {}, "Street");
        Column c(*rig->doc);
        auto *list = c.inspector->findChild<QWidget *>("presetList");
        const auto rows = [list] { return list->findChildren<QWidget *>(Qt::FindDirectChildrenOnly); };
        const auto buttonTexts = [list] {
            QStringList out;
            for (QAbstractButton *b : list->findChildren<QAbstractButton *>())
                out << b->text();
            return out;
        };
        const QList<QWidget *> first = rows();
        QVERIFY(!first.isEmpty());
        for (int i = 0; i < 100; ++i)
            c.inspector->refresh();
        // Compares the widgets' addresses, not their contents: the hundred refreshes must leave
        // the very same rows in place.
        QCOMPARE(rows(), first);

        // The group's colour is kept outside the document, so no change signal is relied on here
        // and refresh() is called by hand. The old row vanishing shows that the list was made
        // again.
        presets::setPresetColor("Street", QColor(200, 40, 40));
        c.inspector->refresh();
        QPointer<QWidget> old = first.first();
        QTRY_VERIFY(!old);
        const QList<QWidget *> second = rows();
        c.inspector->refresh();
        QCOMPARE(rows(), second);

        rig->doc->savePreset("Dawn", {}, "Street");
        QTRY_VERIFY(buttonTexts().contains("Dawn"));
        // An invalid colour takes the group's colour away again, so that later tests do not find
        // it.
        presets::setPresetColor("Street", QColor());
    }

    void filmCharacterOnlyInFilmEdit()
    {
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        Section *s = c.inspector->sectionNamed("Film Character");
        rig->edit([](Recipe &r) { r.noFilm = true; });
        QVERIFY(s->isHidden());
        rig->edit([](Recipe &r) { r.noFilm = false; });
        QVERIFY(!s->isHidden());
        // No known stock: neither the edge nor the coupler group.
        QVERIFY(!sliderIn(s, "Edge effect")->isVisibleTo(s));
        QVERIFY(!sliderIn(s, "Coupler amount")->isVisibleTo(s));
        rig->edit([](Recipe &r) { r.cameraSharpness = true; });
        QVERIFY(!sliderIn(s, "Scatter")->isEnabled());
    }

    void swatchColours_data()
    {
        QTest::addColumn<double>("l");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<QString>("name");
        // Lightness 50 without a or b gives equal channels of 0x77. In the out-of-gamut row, red
        // is cut off at ff and green at 00 while blue stays within range, so each channel is
        // limited separately.
        QTest::newRow("mid grey") << 50.0 << 0.0 << 0.0 << "#777777";
        QTest::newRow("white") << 100.0 << 0.0 << 0.0 << "#ffffff";
        QTest::newRow("black clamps") << 0.0 << 0.0 << 0.0 << "#000000";
        QTest::newRow("out of gamut red clamps") << 50.0 << 120.0 << 0.0 << "#ff007c";
    }
    void swatchColours()
    {
        QFETCH(double, l);
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(QString, name);
        QCOMPARE(rangeSwatchColour(l, a, b).name(), name);
    }

    // --- a real window (run under xvfb-run at device pixel ratio 1 and 2) ---
    void screenshotOfSelectedBrushRow()
    {
        // The pixels below depend on a real window being painted, so other platforms, such as the
        // offscreen one, skip the test instead of failing it.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real window system");
        QVERIFY(rig->open(testPictureName()));
        Column c(*rig->doc);
        c.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.window));
        rig->doc->addMask(LocalMask::Brush, false, false);
        QVERIFY(rig->idle());
        QTest::qWait(50);
        QWidget *row = c.maskRow(QString::fromStdString(rig->doc->selectedMaskId()));
        QVERIFY(row && row->isVisible());
        const QImage shot = c.window.grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        // Reads the colour under a point given in a widget's own coordinates. The grab holds
        // device pixels, so at a ratio of 2 the window point (10, 20) is read at pixel (20, 40).
        const auto at = [&](QWidget *w, QPoint p) {
            const QPoint g = w->mapTo(&c.window, p);
            return QColor(shot.pixel(int(g.x() * dpr), int(g.y() * dpr)));
        };
        // The selected row's background is the panel tinted with the accent.
        const QColor tint = at(row, QPoint(3, row->height() / 2));
        // The accent is a warm yellow, so a tint of it must have red above green above blue. The
        // bounds on red keep it a dark panel: neither untinted nor the full accent.
        QVERIFY2(tint.red() > tint.green() && tint.green() > tint.blue() && tint.red() > 45 &&
                     tint.red() < 80,
                 qPrintable(tint.name()));
        // The name is drawn over that background, and the brush size slider shows.
        auto *name = row->findChild<QLabel *>("maskRowName");
        // Text covers few of a label's pixels, and which ones depends on the font, so the largest
        // difference in lightness over the whole label is taken.
        int contrast = 0;
        for (int y = 0; y < name->height(); ++y)
            for (int x = 0; x < name->width(); ++x)
                contrast =
                    std::max(contrast, std::abs(at(name, QPoint(x, y)).lightness() - tint.lightness()));
        QVERIFY2(contrast > 30, qPrintable(QString::number(contrast)));
        QVERIFY(sliderIn(row, "Brush size")->isVisible());
        // The row's eye is on: at twice the size its pixels are the 36-px
        // drawing's own, point for point; at the shown size its pupil is lit.
        QToolButton *eye = nullptr;
        for (QToolButton *b : row->findChildren<QToolButton *>())
            if (b->toolTip() == QLatin1String("This mask on or off."))
                eye = b;
        QVERIFY(eye && eye->isChecked());
        const QPoint eyeAt = eye->mapTo(&c.window, QPoint(0, 0)) * dpr;
        const QRect eyeArea(eyeAt, eye->size() * dpr);
        // The row is tinted, so its background is read from a corner of the button, clear of the
        // drawing, instead of being assumed.
        const QRgb behind = shot.pixel(eyeArea.topLeft() + QPoint(1, 1));
        const QRect lid = litBox(shot, eyeArea, behind);
        QVERIFY(lid.isValid());
        // Only at a ratio of 2 does the 18-px icon cover 36 device pixels, the size the probe
        // points are given for. At other ratios the list starts empty and the brightness check
        // alone decides. The centre is taken from the lit box.
        QStringList wrong =
            dpr == 2
                ? eyeFaults(shot, lid.topLeft() + QPoint(lid.width() / 2, lid.height() / 2), true, behind)
                : QStringList();
        int brightest = 0;
        for (int y = lid.top(); y <= lid.bottom(); ++y)
            for (int x = lid.left(); x <= lid.right(); ++x)
                brightest = std::max(brightest, qGray(shot.pixel(x, y)));
        if (brightest < 225)
            wrong << QStringLiteral("pupil at %1").arg(brightest);
        // Saved before the check, since a failing QVERIFY2 leaves the function at once. The ratio
        // is part of the name, so runs at 1 and 2 do not overwrite each other's picture.
        if (!wrong.isEmpty())
            shot.save(QDir::temp().filePath(QStringLiteral("brush-row-dpr%1.png").arg(dpr)));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        if (QTest::currentTestFailed())
            shot.save(QDir::temp().filePath(QStringLiteral("brush-row-dpr%1.png").arg(dpr)));
    }
};

// Starts a full widget application and runs the private slots as tests. The generated file has to
// be included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(InspectorMasksTest)
#include "tst_inspector_masks.moc"
