// The main window offscreen on the scripted engine: the develop dock's top
// and masks, the wheel over the panel, dust and spots, the film's
// Randomize, the presets' hover preview and the marks of the tools.

#include "WindowCase.h"

#include "film/FilmStock.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/ValueSlider.h"
#include "ui/canvas/Canvas.h"
#include "ui/inspector/Inspector.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QTabBar>
#include <QToolButton>
#include <qpa/qwindowsysteminterface.h>

class MainWindowPanelsTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void init() { forgetWindowSettings(); }

    // The develop dock holds the panel top: the search, the tool tabs and the
    // mask tools; mask editing entered from Dodge & Burn is left through the
    // exit button the dock shows.
    void developPanelTopInTheDock()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QDockWidget *dock = w.window->dock(1);
        QLineEdit *search = nullptr;
        for (QLineEdit *e : dock->findChildren<QLineEdit *>())
            if (e->placeholderText() == QStringLiteral("Search the panels…"))
                search = e;
        QVERIFY(search && search->isVisible());
        auto *tabs = dock->findChild<QTabBar *>();
        QVERIFY(tabs && tabs->isVisible() && tabs->count() > 1);
        QVERIFY(labelIn(dock, "Add mask") && labelIn(dock, "Add mask")->isVisible());
        QToolButton *brush = buttonIn<QToolButton>(dock, "Brush  ▾");
        QVERIFY(brush && brush->isVisible());

        QVERIFY(w.rig->open(QStringLiteral("masks.dng")));
        w.rig->edit([](Recipe &r) {
            LocalMask m;
            m.id = "P";
            m.name = "Mask P";
            m.shape = LocalMask::Polygon;
            r.masks = {m};
        });
        w.doc().editHistory().commit();
        w.doc().selectMask("P");
        Inspector *inspector = w.window->inspectorWidget();
        QPushButton *tools = nullptr;
        // The selected mask's row, with its Mask tools, sits in the selected-mask box.
        QTRY_VERIFY((tools = buttonIn<QPushButton>(inspector, "Mask tools…")));
        tools->click();
        QCOMPARE(inspector->editedMask(), std::string("P"));
        QPushButton *exit = buttonIn<QPushButton>(dock, "EXIT MASKING");
        QTRY_VERIFY(exit && exit->isVisible());
        QTest::mouseClick(exit, Qt::LeftButton);
        QVERIFY(inspector->editedMask().empty());
        QTRY_VERIFY(!exit->isVisible());
    }

    // The wheel over the develop panel scrolls it: a choice box, a switch or
    // a slider under the pointer keeps its value. A choice box the user has
    // tabbed into takes the wheel.
    void wheelScrollsTheDevelopPanel()
    {
        WindowRig w(root.path());
        w.window->resize(1280, 800);
        QVERIFY(w.show());
        QVERIFY(w.rig->open(QStringLiteral("wheel.dng")));
        QVERIFY(w.rig->idle());
        Inspector *inspector = w.window->inspectorWidget();
        QScrollBar *bar = inspector->verticalScrollBar();
        // A control laid out at its full height, in an open section.
        const auto shown = [](QWidget *control) {
            for (QWidget *up = control; up && !qobject_cast<Inspector *>(up); up = up->parentWidget())
                if (!up->isVisible() || up->height() < 12)
                    return false;
            return true;
        };
        const auto first = [&](auto *none, const auto &fits) {
            using T = std::remove_pointer_t<decltype(none)>;
            for (T *control : inspector->widget()->findChildren<T *>())
                if (shown(control) && fits(control))
                    return control;
            return none;
        };
        Choice *choice =
            first(static_cast<Choice *>(nullptr), [](Choice *c) { return c->combo->count() > 2; });
        Switch *toggle = first(static_cast<Switch *>(nullptr), [](Switch *) { return true; });
        ValueSlider *slider = first(static_cast<ValueSlider *>(nullptr), [](ValueSlider *) { return true; });
        QVERIFY(choice && toggle && slider);

        // Through the window system, as a mouse's wheel arrives.
        const auto wheelDown = [&w](QWidget *target) {
            const QPoint at = target->rect().center();
            QWindowSystemInterface::handleWheelEvent(
                w.window->windowHandle(), QPointF(target->mapTo(w.window.get(), at)),
                QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, -120));
            QWindowSystemInterface::flushWindowSystemEvents();
        };
        // The control scrolled to the middle of the panel, the topmost widget there.
        const auto bringUnderThePointer = [&](QWidget *control) {
            return QTest::qWaitFor([&] {
                bar->setValue(control->mapTo(inspector->widget(), QPoint()).y() -
                              inspector->viewport()->height() / 2);
                return w.window->childAt(control->mapTo(w.window.get(), control->rect().center())) == control;
            });
        };
        const auto state = [&] {
            return QStringLiteral("%1|%2|%3")
                .arg(choice->combo->currentIndex())
                .arg(toggle->isChecked())
                .arg(slider->value());
        };
        const std::pair<const char *, QWidget *> under[] = {
            {"choice", choice->combo}, {"switch", toggle}, {"slider", slider}};
        for (const auto &[name, control] : under) {
            QVERIFY2(bringUnderThePointer(control), name);
            QVERIFY2(bar->value() < bar->maximum(), name);
            const QString before = state();
            const int scrolled = bar->value();
            wheelDown(control);
            QVERIFY2(bar->value() > scrolled, name);
            QCOMPARE(state(), before);
        }

        // Tabbed into, the choice box takes the wheel.
        QVERIFY(bringUnderThePointer(choice->combo));
        choice->combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(choice->combo->hasFocus());
        const int index = choice->combo->currentIndex();
        const int scrolled = bar->value();
        wheelDown(choice->combo);
        QVERIFY(choice->combo->currentIndex() != index);
        QCOMPARE(bar->value(), scrolled);
    }

    // The Add mask menus' section headings show their text as it is, so they
    // carry one "&"; the actions beside them keep their doubled one, which a
    // menu entry shows as one.
    void maskMenuHeadingsShowOneAmpersand()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QDockWidget *dock = w.window->dock(1);
        QStringList headings, entries;
        for (const char *text : {"Brush  ▾", "AI  ▾", "Shape  ▾"}) {
            QToolButton *button = buttonIn<QToolButton>(dock, text);
            QVERIFY2(button && button->menu(), text);
            for (QAction *a : button->menu()->actions())
                (a->isSeparator() ? headings : entries).append(a->text());
        }
        QVERIFY2(headings.contains("Dodge & Burn"), qPrintable(headings.join('|')));
        for (const QString &heading : headings)
            QVERIFY2(!heading.contains("&&"), qPrintable(heading));
        QVERIFY2(entries.contains("Dodge && Burn Brush"), qPrintable(entries.join('|')));
    }

    // An empty dust review ("None found…") has no ring to click: the spot
    // tool's clicks on the picture add spots while it stays open.
    void spotToolWorksBesideAnEmptyDustReview()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("dusty.NEF"));
        Document &doc = rig->doc();
        rig->rig->script->dust.clear();
        doc.detectDust(50);
        QTRY_VERIFY(!doc.dust().searching && doc.dustCandidatesShown());
        QTRY_VERIFY(
            labelIn(w.inspectorWidget(),
                    "None found at this sensitivity. Move Dust sensitivity right to find fainter ones."));
        doc.setSpotToolActive(true);
        Canvas *canvas = w.canvasWidget();
        const QPoint at = canvas->toWidget(PointD{0.5, 0.5}).toPoint();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
        QTRY_COMPARE(doc.currentLook().recipe.spots.size(), std::size_t(1));
        QVERIFY(doc.dustCandidatesShown());
        doc.setSpotToolActive(false);
        doc.discardDustCandidates();
    }

    // Randomize stays under the pointer draw after draw, though the films it
    // draws bring controls of their own above it (a slide's fading, a
    // negative's scan).
    void randomizeStaysUnderThePointer()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Roll.NEF"));
        rig->doc().setNoFilm(false);
        Inspector *inspector = w.inspectorWidget();
        QToolButton *button = nullptr;
        for (QToolButton *b : inspector->findChildren<QToolButton *>())
            if (b->text() == QStringLiteral("Randomize"))
                button = b;
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        inspector->ensureWidgetVisible(button, 0, 300);
        QTest::qWait(50);
        const QPoint at = button->mapTo(&w, QPoint(0, 0));
        QSet<bool> kinds; // slides and negatives drawn
        for (int i = 0; i < 16; ++i) {
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::qWait(20);
            const FilmStock *stock = rig->doc().currentFilmStock();
            QVERIFY(stock);
            kinds.insert(stock->isPositive());
            QVERIFY2(button->mapTo(&w, QPoint(0, 0)) == at,
                     qPrintable(QStringLiteral("draw %1, %2: %3,%4 not %5,%6")
                                    .arg(i + 1)
                                    .arg(stock->name)
                                    .arg(button->mapTo(&w, QPoint(0, 0)).x())
                                    .arg(button->mapTo(&w, QPoint(0, 0)).y())
                                    .arg(at.x())
                                    .arg(at.y())));
        }
        QCOMPARE(kinds.size(), 2);
        // Once the pointer leaves the button, the panel closes up again.
        QWidget *film = nullptr;
        for (ParamSlider *slider : inspector->findChildren<ParamSlider *>())
            if (slider->name() == QStringLiteral("Intensity") &&
                slider->parentWidget()->parentWidget() == button->parentWidget())
                film = slider->parentWidget();
        QVERIFY(film);
        QVERIFY(film->minimumHeight() > 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QCOMPARE(film->minimumHeight(), 0);
        rig->doc().setNoFilm(true);
    }

    void marksFollowTheDocument()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("marks.NEF"));
        Document &doc = rig->doc();
        doc.setShowClipping(true);
        QVERIFY(w.actionNamed("Show &Clipping")->isChecked());
        doc.setShowBefore(true);
        QVERIFY(w.actionNamed("&Before / After")->isChecked());
        doc.setSpotToolActive(true);
        QVERIFY(w.actionNamed("S&pot Removal")->isChecked());
        QVERIFY(w.returnKey()->isEnabled());
        doc.setSpotToolActive(false);
        doc.setShowBefore(false);
        doc.setShowClipping(false);
        QVERIFY(!w.actionNamed("Show &Clipping")->isChecked());
        QVERIFY(!w.returnKey()->isEnabled());
        doc.setPickingWhiteBalance(true);
        QVERIFY(w.actionNamed("&White Balance Picker")->isChecked());
        QVERIFY(w.pickerEscapeKey()->isEnabled());
        w.pickerEscapeKey()->activated();
        QVERIFY(!doc.pickers().whiteBalance);
        QVERIFY(!w.actionNamed("&White Balance Picker")->isChecked());
    }

    void bracketRule()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("bracket.NEF"));
        Document &doc = rig->doc();
        doc.setSpotToolActive(true);
        const double radius = doc.spotRadiusNow();
        const Recipe before = doc.currentLook().recipe;
        w.actionNamed("Turn R&ight")->trigger();
        QVERIFY(qAbs(doc.spotRadiusNow() - std::min(radius * 1.25, 1e9)) < 1e-9 ||
                doc.spotRadiusNow() > radius);
        QCOMPARE(doc.currentLook().recipe, before); // not turned
        doc.setSpotToolActive(false);
        w.actionNamed("Turn R&ight")->trigger();
        QVERIFY(rig->rig->idle());
        QVERIFY(!(doc.currentLook().recipe == before)); // a quarter turn
    }

    // With "Preview on hover" on, resting the pointer on a preset shows it;
    // moving the pointer off the list, onto the picture, puts the picture
    // back as it was, with nothing applied.
    void hoverPreviewEndsWhenThePointerLeaves()
    {
        appSettings()->setValue("presets/open/Pastel", true);
        MainWindow &w = window();
        QVERIFY(rig->rig->open("hover.NEF"));
        Document &doc = rig->doc();
        const Look real = doc.currentLook();
        const QRgb before = doc.image().pixel(0, 0);
        const std::size_t steps = doc.editHistory().undoList().size();

        Inspector *inspector = w.inspectorWidget();
        Section *section = inspector->sectionNamed("Presets");
        QVERIFY(section);
        section->setExpanded(true);
        ToggleRow *toggle = nullptr;
        for (ToggleRow *t : section->findChildren<ToggleRow *>())
            if (t->label() == "Preview on hover")
                toggle = t;
        QVERIFY(toggle);
        inspector->ensureWidgetVisible(toggle);
        QTest::mouseClick(toggle->switchButton(), Qt::LeftButton);
        QTRY_VERIFY(doc.hoverPreviewEnabled());

        QPushButton *row = buttonIn<QPushButton>(section, "Magic pastel · RAW");
        QVERIFY(row);
        inspector->ensureWidgetVisible(row);
        QTest::qWait(0);
        QTest::mouseMove(row);
        QTRY_VERIFY(doc.hoverPreviewShown());
        QCOMPARE(doc.currentLook().recipe.exposureEV, 0.6);
        QTRY_VERIFY(doc.image().pixel(0, 0) != before);

        QTest::mouseMove(w.canvasWidget());
        QTRY_VERIFY(!doc.hoverPreviewShown());
        QVERIFY(doc.currentLook() == real);
        QTRY_COMPARE(doc.image().pixel(0, 0), before);
        QCOMPARE(doc.editHistory().undoList().size(), steps);
        doc.setHoverPreviewEnabled(false);
        appSettings()->remove("presets/open/Pastel");
    }

    void cleanup() { endCase(); }
};

QTEST_MAIN(MainWindowPanelsTest)
#include "tst_mainwindow_panels.moc"
