// The main window offscreen on the scripted engine: the note of an edit
// refused because the picture's edits file could not keep it whole. It
// stands under the control the edit was made with, speaks of what the
// picture would keep, and goes with its mask and its picture.

#include "WindowCase.h"

#include "recipe/RecipeBudgets.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"
#include "ui/ValueSlider.h"
#include "ui/canvas/Canvas.h"
#include "ui/inspector/Inspector.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>

class MainWindowEditNotesTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void init() { forgetWindowSettings(); }

    void refusedMaskLookIsSaidAtItsSlider()
    {
        MainWindow &w = window();
        Document &doc = rig->doc();
        const int fit = fillTheLooksBudget();
        QVERIFY(fit > 0);
        Inspector *inspector = w.inspectorWidget();
        QDockWidget *dock = w.dock(1);
        auto *top = dock->findChild<QLabel *>("editLimit");
        QVERIFY(top);
        const QString expected =
            QStringLiteral("Not done: with this change, only %1 of the picture's %2 masks "
                           "with a look of their own would be kept")
                .arg(fit)
                .arg(fit + 1);
        const auto refuseAtSaturation = [&] { return refuseAtSaturationOf(w); };
        ParamSlider *saturation = refuseAtSaturation();
        QVERIFY(saturation);
        QCOMPARE(saturation->value(), 0.0);
        QVERIFY(doc.currentLook().recipe.masks.back().look.saturation == 0);
        QVERIFY2(doc.editLimit().startsWith(expected), qPrintable(doc.editLimit()));
        QVERIFY2(
            doc.editLimit().endsWith("Make another mask's look simpler, or turn off or delete a mask you "
                                     "no longer need, then try again."),
            qPrintable(doc.editLimit()));
        QVERIFY(!doc.editLimit().contains("edits file") && !doc.editLimit().contains("passes"));

        // Under the slider, not at the top under Add mask.
        auto *note = inspector->findChild<QLabel *>("refusalNote");
        QTRY_VERIFY(note && note->isVisible());
        QCOMPARE(note->text(), doc.editLimit());
        QVERIFY(!top->isVisible());
        QWidget *content = inspector->widget();
        const int sliderFoot = saturation->mapTo(content, QPoint(0, saturation->height())).y();
        const int noteTop = note->mapTo(content, QPoint()).y();
        QVERIFY2(noteTop >= sliderFoot - 1 && noteTop <= sliderFoot + 24,
                 qPrintable(QStringLiteral("slider's foot %1, note's top %2").arg(sliderFoot).arg(noteTop)));
        // Nothing in the Spots panel, which speaks only of its spots.
        auto *spots = inspector->findChild<QLabel *>("spotLimit");
        QVERIFY(spots && !spots->isVisible());

        // Leaving masking takes it away.
        QPushButton *exit = buttonIn<QPushButton>(dock, "EXIT MASKING");
        QTRY_VERIFY(exit && exit->isVisible());
        QTest::mouseClick(exit, Qt::LeftButton);
        QVERIFY(inspector->editedMask().empty());
        QVERIFY(doc.editLimit().isEmpty());
        QTRY_VERIFY(!note->isVisible());
        QVERIFY(!top->isVisible());

        // Refused again, then another picture opens: the note goes with its picture.
        QVERIFY(refuseAtSaturation());
        QTRY_VERIFY(note->isVisible());
        QVERIFY(rig->rig->open("plain.dng"));
        QVERIFY(doc.editLimit().isEmpty());
        QTRY_VERIFY(!note->isVisible());
        QVERIFY(!top->isVisible() && !spots->isVisible());
    }

    // An edit refused that no control of the panel made (a click on the
    // picture came last) is said at the top, under the tools that add masks.
    void refusalFromOutsideThePanelIsSaidAtTheTop()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("many.dng"));
        Document &doc = rig->doc();
        rig->rig->edit([&](Recipe &r) {
            for (int i = 0; i < 64; ++i)
                r.exposureGradients.push_back(ExposureGradient{});
        });
        QCOMPARE(doc.currentLook().recipe.exposureGradients.size(), std::size_t(64));
        QTest::mouseClick(w.canvasWidget(), Qt::LeftButton, {}, w.canvasWidget()->rect().center());
        Recipe more = doc.currentLook().recipe;
        more.exposureGradients.push_back(ExposureGradient{});
        QVERIFY(!doc.setRecipe(more));
        QCOMPARE(doc.editLimit(),
                 QStringLiteral("Not done: the picture would then have more than 64 gradients. "
                                "Delete one you no longer need, then try again."));
        auto *top = w.dock(1)->findChild<QLabel *>("editLimit");
        QTRY_VERIFY(top && top->isVisible());
        QCOMPARE(top->text(), doc.editLimit());
        auto *note = w.inspectorWidget()->findChild<QLabel *>("refusalNote");
        QVERIFY(!note || !note->isVisible());
    }

    // At the eight graduated exposures a picture keeps, the Add buttons
    // stay in sight, off, with the reason; one deleted, they are on again.
    void graduatedExposuresSayWhenFull()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("gradients.dng"));
        Inspector *inspector = w.inspectorWidget();
        Section *section = inspector->sectionNamed("Graduated Exposure");
        QVERIFY(section);
        section->setExpanded(true);
        QPushButton *add = buttonIn<QPushButton>(section, "Add gradient");
        auto *full = section->findChild<QLabel *>("gradientsFull");
        QVERIFY(add && full);
        for (int i = 0; i < 8; ++i) {
            inspector->ensureWidgetVisible(add);
            QTRY_VERIFY(add->isEnabled());
            QTest::mouseClick(add, Qt::LeftButton);
            QTRY_COMPARE(rig->doc().currentLook().recipe.exposureGradients.size(), std::size_t(i + 1));
        }
        QTRY_VERIFY(full->isVisible());
        QVERIFY(add->isVisible() && !add->isEnabled());
        QCOMPARE(full->text(),
                 QStringLiteral("A picture keeps 8 graduated exposures: delete one to add another."));
        Recipe fewer = rig->doc().currentLook().recipe;
        fewer.exposureGradients.pop_back();
        QVERIFY(rig->doc().setRecipe(fewer));
        QTRY_VERIFY(add->isEnabled());
        QVERIFY(!full->isVisible());
    }

    // On a real screen (run under xvfb-run): the note's accent-coloured
    // text is drawn just under the slider, inside the develop dock.
    void refusalNoteOnScreen()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real window (run under xvfb-run)");
        MainWindow &w = window();
        QVERIFY(fillTheLooksBudget(true) > 0);
        QVERIFY(!rig->doc().currentLook().recipe.noFilm);
        // The mask layers folded away, as a person makes room for the panels.
        QToolButton *layers = nullptr;
        QTRY_VERIFY((layers = w.dock(1)->findChild<QToolButton *>("maskLayersHeader")));
        if (layers->text().startsWith(QStringLiteral("▾")))
            layers->click();
        ParamSlider *saturation = refuseAtSaturationOf(w);
        QVERIFY(saturation);
        auto *note = w.inspectorWidget()->findChild<QLabel *>("refusalNote");
        QTRY_VERIFY(note && note->isVisible());
        w.inspectorWidget()->ensureWidgetVisible(saturation, 0, 10);
        w.inspectorWidget()->ensureWidgetVisible(note, 0, 10);
        QTest::qWait(300);
        const QImage shot = w.screen()->grabWindow(w.winId()).toImage();
        QVERIFY(!shot.isNull());
        const qreal ratio = shot.devicePixelRatio();
        const auto accentIn = [&](const QRect &box) {
            const QColor accent = theme::accentColor();
            int count = 0;
            for (int y = int(box.top() * ratio); y < int(box.bottom() * ratio); ++y)
                for (int x = int(box.left() * ratio); x < int(box.right() * ratio); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    count += std::abs(c.red() - accent.red()) < 40 &&
                             std::abs(c.green() - accent.green()) < 40 &&
                             std::abs(c.blue() - accent.blue()) < 40;
                }
            return count;
        };
        const QRect noteBox(note->mapTo(&w, QPoint()), note->size());
        const QRect sliderBox(saturation->mapTo(&w, QPoint()), saturation->size());
        const int inNote = accentIn(noteBox);
        const QRect dockBox(w.dock(1)->mapTo(&w, QPoint()), w.dock(1)->size());
        if (inNote <= 40)
            shot.save(QDir::current().filePath("refusal-note-failed.png"));
        // Text of the accent colour in the note's box, just under the slider,
        // in the develop dock.
        QVERIFY2(inNote > 40, qPrintable(QString::number(inNote)));
        QVERIFY(noteBox.top() >= sliderBox.bottom() - 1 && noteBox.top() <= sliderBox.bottom() + 24);
        QVERIFY(dockBox.contains(noteBox.center()));
    }

    void cleanup() { endCase(); }

private:
    // The picture "masks.dng" with gradient masks each with a look of its
    // own, as many as the looks' budget holds, and one more without a look
    // ("X"); the number with looks. In Film Edit a look costs the print too,
    // and a few masks fill the budget.
    int fillTheLooksBudget(bool film = false)
    {
        if (!rig->rig->open("masks.dng"))
            return 0;
        if (film) {
            rig->doc().setNoFilm(false);
            if (!rig->rig->idle())
                return 0;
        }
        LocalMask withLook;
        withLook.shape = LocalMask::Gradient;
        withLook.points = {{0.5, 0.1}, {0.5, 0.5}};
        withLook.look.saturation = 10;
        const int fit =
            int(recipelimits::maxLookPasses / recipelimits::lookPasses(withLook, rig->rig->recipe()));
        rig->rig->edit([&](Recipe &r) {
            r.masks.clear();
            for (int i = 0; i < fit; ++i) {
                r.masks.push_back(withLook);
                r.masks.back().id = "L" + std::to_string(i);
                r.masks.back().name = "Look " + std::to_string(i);
            }
            r.masks.push_back(withLook);
            r.masks.back().id = "X";
            r.masks.back().name = "Plain";
            r.masks.back().look = MaskLook{};
        });
        rig->doc().editHistory().commit();
        const bool made = int(rig->rig->recipe().masks.size()) == fit + 1 && rig->doc().editLimit().isEmpty();
        return made ? fit : 0;
    }
    // The user picks the plain mask, opens its tools and clicks its
    // Saturation bar: refused, the slider springs back. The slider, or null.
    ParamSlider *refuseAtSaturationOf(MainWindow &w)
    {
        Inspector *inspector = w.inspectorWidget();
        rig->doc().selectMask("X");
        QPushButton *tools = nullptr;
        if (!QTest::qWaitFor([&] { return (tools = buttonIn<QPushButton>(inspector, "Mask tools…")); }))
            return nullptr;
        tools->click();
        if (inspector->editedMask() != "X")
            return nullptr;
        Section *presence = inspector->sectionNamed("Presence");
        if (!presence)
            return nullptr;
        presence->setExpanded(true);
        ParamSlider *saturation = nullptr;
        for (ParamSlider *s : presence->findChildren<ParamSlider *>())
            if (s->name() == QStringLiteral("Saturation"))
                saturation = s;
        if (!saturation)
            return nullptr;
        inspector->ensureWidgetVisible(saturation, 0, 200);
        QTest::qWait(20);
        ValueSlider *bar = saturation->slider();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 4 / 5, bar->height() / 2));
        return saturation;
    }
};

QTEST_MAIN(MainWindowEditNotesTest)
#include "tst_mainwindow_editnotes.moc"
