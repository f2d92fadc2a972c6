// The main window offscreen on the scripted engine: the develop panel's
// search. With a mask edited it offers only the panels that set the mask's
// own look; its text goes when its filter is dropped; and it is reached
// from the keyboard, and from it Tab reaches the controls it lists.

#include "WindowCase.h"

#include "ui/Section.h"
#include "ui/ValueSlider.h"
#include "ui/canvas/Canvas.h"
#include "ui/inspector/Inspector.h"

#include <QDockWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

class MainWindowPanelSearchTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void init() { forgetWindowSettings(); }

    void searchWithAMaskOffersOnlyWhatTheMaskTakes()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("film.dng"));
        Document &doc = rig->doc();
        doc.setNoFilm(false);
        QVERIFY(rig->rig->idle());
        Inspector *inspector = w.inspectorWidget();
        QLineEdit *search = searchBoxOf(w);
        QVERIFY(search);
        Section *film = inspector->sectionNamed("Film & Paper");
        Section *presence = inspector->sectionNamed("Presence");
        QVERIFY(film && presence);

        // The whole picture: Density finds Film & Paper.
        QTest::keyClicks(search, "Density");
        QTRY_VERIFY(film->isVisible());

        // A mask edited: only its own panels are offered.
        search->clear();
        rig->rig->edit([](Recipe &r) {
            LocalMask m;
            m.id = "O";
            m.name = "Oval 12";
            m.shape = LocalMask::Oval;
            r.masks = {m};
        });
        doc.editHistory().commit();
        doc.selectMask("O");
        QPushButton *tools = nullptr;
        QTRY_VERIFY((tools = buttonIn<QPushButton>(inspector, "Mask tools…")));
        tools->click();
        QCOMPARE(inspector->editedMask(), std::string("O"));
        const Recipe before = doc.currentLook().recipe;
        QTest::keyClicks(search, "Density");
        QTest::qWait(50);
        QVERIFY(!film->isVisible());
        for (Section *s : inspector->sections())
            if (s->isVisible())
                QVERIFY2(maskSections().contains(s->key()), qPrintable(s->key()));
        search->clear();
        QTest::keyClicks(search, "Saturation");
        QTRY_VERIFY(presence->isVisible());
        QVERIFY(!film->isVisible());
        QCOMPARE(doc.currentLook().recipe, before);
    }

    // A tab chosen while the search filters lists that tab's panels: the
    // search's text goes with its filter.
    void droppedFilterTakesItsText()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("tabs.dng"));
        QLineEdit *search = searchBoxOf(w);
        QVERIFY(search);
        QTest::keyClicks(search, "Density");
        QCOMPARE(search->text(), QStringLiteral("Density"));
        auto *tabs = w.dock(1)->findChild<QTabBar *>();
        QVERIFY(tabs && tabs->count() > 1);
        tabs->setCurrentIndex(tabs->currentIndex() == 0 ? 1 : 0);
        QCOMPARE(search->text(), QString());
    }

    // Ctrl+F from the picture puts the keyboard in the search; Tab then
    // reaches a slider of the panels it lists, and the arrow keys move it.
    void searchAndSlidersFromTheKeyboard()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("keys.dng"));
        QVERIFY(rig->rig->idle());
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.canvasWidget()->setFocus();
        QTest::keyClick(w.canvasWidget(), Qt::Key_F, Qt::ControlModifier);
        QLineEdit *search = searchBoxOf(w);
        QTRY_COMPARE(QApplication::focusWidget(), search);
        QTest::keyClicks(search, "Exposure");
        // A few Tabs on (a slider's value box comes before its bar).
        ValueSlider *slider = nullptr;
        for (int i = 0; i < 6 && !slider; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *at = QApplication::focusWidget();
            QVERIFY(at && w.dock(1)->isAncestorOf(at));
            slider = qobject_cast<ValueSlider *>(at);
        }
        QVERIFY(slider);
        const Recipe before = rig->rig->recipe();
        const double value = slider->value();
        QTest::keyClick(slider, Qt::Key_Right);
        QVERIFY(slider->value() > value);
        QTRY_VERIFY(!(rig->rig->recipe() == before));
    }

    void cleanup() { endCase(); }

private:
    static QLineEdit *searchBoxOf(MainWindow &w)
    {
        for (QLineEdit *e : w.dock(1)->findChildren<QLineEdit *>())
            if (e->placeholderText() == QStringLiteral("Search the panels…"))
                return e;
        return nullptr;
    }
};

QTEST_MAIN(MainWindowPanelSearchTest)
#include "tst_mainwindow_panelsearch.moc"
