// The walkthrough overlay and the tour's steps, offscreen: card placement
// worked by hand, the start step switch, the setting, the hole following its
// target, and the view changes the steps make.

#include "ui/tours/WalkthroughOverlay.h"
#include "ui/tours/WalkthroughSteps.h"

#include "platform/AppSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using walkthrough::Overlay;
using walkthrough::Step;

namespace {

// Finds the first button at any depth whose object name or exact text matches, or null. An empty
// text never matches, so a lookup by name cannot pick up a button without a caption.
QPushButton *button(QWidget *overlay, const char *objectName, const QString &text = {})
{
    for (QPushButton *b : overlay->findChildren<QPushButton *>())
        if ((objectName && b->objectName() == QLatin1String(objectName)) ||
            (!text.isEmpty() && b->text() == text))
            return b;
    return nullptr;
}

// The header is recognised by its prefix alone, so no other label of the overlay may begin with
// it. Without one the result is empty and the comparison fails.
QString stepHeaderText(QWidget *overlay)
{
    for (QLabel *label : overlay->findChildren<QLabel *>())
        if (label->text().startsWith(QStringLiteral("STEP ")))
            return label->text();
    return {};
}

// Takes the first label that holds a pixmap as the logo. isHidden() tells whether the label itself
// was hidden, whatever its parents' state, and an overlay without such a label counts as not
// showing one.
bool logoShown(QWidget *overlay)
{
    for (QLabel *label : overlay->findChildren<QLabel *>())
        if (!label->pixmap().isNull())
            return !label->isHidden();
    return false;
}

// Steps with texts only: no target, and the logo flag on the first. Tests that need a hole put a
// target into the returned vector before handing it over.
std::vector<Step> plainSteps(int count)
{
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.push_back(Step{QStringLiteral("Step %1").arg(i + 1), QStringLiteral("text"), {}, i == 0, {}});
    return steps;
}

} // namespace

// Most tests show a real window and put an Overlay on it as a child. What arrives through the
// event loop, such as the hole, the card's place and the closing, is awaited with the QTRY macros;
// the rest is checked at once.
class WalkthroughTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row. The stored setting and the environment variable
    // both outlive a test, so without this the outcome would depend on what ran before.
    void init()
    {
        appSettings()->remove(QStringLiteral("walkthrough/atStart"));
        qunsetenv("HALVEX_TEST_TOUR_STEP");
    }

    // Overlay 1200 x 800, card 400 x 200: the area inside is (16, 16) to
    // (1183, 783); candidates left, right, above, below, the first that fits.
    void cardPosition_data()
    {
        QTest::addColumn<QRectF>("hole");
        QTest::addColumn<QPoint>("expected");
        // QRect counts its last pixel as inside, so the centre of 1200 x 800 is (599, 399), not
        // (600, 400). A null hole means that the step points at nothing.
        QTest::newRow("no hole: centred") << QRectF() << QPoint(599 - 200, 399 - 100);
        // Centre (999, 349): y0 = 249; left is 900 - 400 - 18.
        QTest::newRow("right side: card left") << QRectF(900, 300, 200, 100) << QPoint(482, 249);
        // Left of it would leave the area; right is 109 + 18.
        QTest::newRow("left edge: card right") << QRectF(10, 300, 100, 100) << QPoint(127, 249);
        // Neither side nor above fits; below at 79 + 18, x0 = 599 - 200.
        QTest::newRow("wide top: card below") << QRectF(20, 20, 1160, 60) << QPoint(399, 97);
        // Nothing fits: over the hole, its top at 795 - 200 - 40.
        QTest::newRow("whole window: over its foot") << QRectF(4, 4, 1192, 792) << QPoint(399, 555);
        // Rounded outwards to (899, 300, 201, 101): centre (999, 350).
        QTest::newRow("fractions round outwards") << QRectF(899.5, 300.2, 200, 100) << QPoint(481, 250);
        // Low target on the right: y0 clamped to 783 - 200.
        QTest::newRow("clamped low") << QRectF(900, 700, 200, 80) << QPoint(482, 583);
    }
    void cardPosition()
    {
        QFETCH(QRectF, hole);
        QFETCH(QPoint, expected);
        // Placement is a plain function of the overlay's size, the hole and the card's size, so it
        // is tested without a window.
        QCOMPARE(walkthrough::cardPosition(QSize(1200, 800), hole, QSize(400, 200)), expected);
    }

    void firstAndLastCards()
    {
        QWidget window;
        window.resize(1200, 800);
        window.show();
        // The overlay deletes itself at the end of the tour. A QPointer turns null then, which is
        // how the end is detected without touching a dead object. The hooks passed here are empty,
        // and the steps shown must cope with that.
        QPointer<Overlay> overlay = new Overlay(&window, walkthrough::stillsTourSteps({}));
        overlay->start();
        QCOMPARE(stepHeaderText(overlay), QStringLiteral("STEP 1 OF 22"));
        QVERIFY(logoShown(overlay));
        // On the first card there is nothing to go back to, while skipping is offered; the last
        // card below turns this round for skip.
        QVERIFY(button(overlay, nullptr, "Back")->isHidden());
        QVERIFY(!button(overlay, "skip")->isHidden());
        QCOMPARE(button(overlay, "next")->text(), QStringLiteral("Show me around"));
        QVERIFY(overlay->holeRect().isEmpty());
        QWidget *card = overlay->cardWidget();
        // The card's size depends on its text and font, so the expected place is worked out from
        // the real width and height. It is retried until the layout has settled.
        QTRY_COMPARE(card->pos(), QPoint(599 - card->width() / 2, 399 - card->height() / 2));

        QTest::keyClick(overlay, Qt::Key_Right);
        QCOMPARE(button(overlay, "next")->text(), QStringLiteral("Next"));
        QVERIFY(!logoShown(overlay));
        button(overlay, "next")->click(); // a mouse click leaves the keys on the tour
        QTest::keyClick(overlay, Qt::Key_Left);
        // The index went 0, 1 by the key, 2 by the click, and back to 1. It would still be 2 had
        // the click taken the keyboard away from the overlay.
        QCOMPARE(overlay->currentIndex(), 1);

        // Indices count from 0 and headers from 1, so 21 is the card named 22.
        overlay->showStep(21);
        QCOMPARE(stepHeaderText(overlay), QStringLiteral("STEP 22 OF 22"));
        QVERIFY(logoShown(overlay));
        QVERIFY(button(overlay, "skip")->isHidden());
        QCOMPARE(button(overlay, "next")->text(), QStringLiteral("Done"));
        auto *box = overlay->findChild<QCheckBox *>();
        QVERIFY(!box->isChecked());
        // init() removed the key, so finding false here means that the tour has stored it by now,
        // not that a default was read.
        QCOMPARE(appSettings()->value(QStringLiteral("walkthrough/atStart")), QVariant(false));
        // The box is ticked before leaving, so the true found after closing comes from the user's
        // choice and not from the false stored above.
        box->setChecked(true);
        QTest::keyClick(overlay, Qt::Key_Return); // Done
        QTRY_VERIFY(overlay.isNull());
        QCOMPARE(appSettings()->value(QStringLiteral("walkthrough/atStart")), QVariant(true));
    }

    void skippingKeepsTheSetting_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("skip") << false;
    }
    void skippingKeepsTheSetting()
    {
        QFETCH(bool, escape);
        // Stored as true first, the opposite of what the last card was seen to write. A tour left
        // early that wrote its own value would show up as false.
        walkthrough::setAtStart(true);
        QWidget window;
        window.resize(800, 600);
        window.show();
        QPointer<Overlay> overlay = new Overlay(&window, plainSteps(5));
        overlay->start();
        QTest::keyClick(overlay, Qt::Key_Space);
        if (escape)
            QTest::keyClick(overlay, Qt::Key_Escape);
        else
            button(overlay, "skip")->click();
        // Both ways out must close the overlay. The wait lets the event loop carry out the
        // deletion before the setting is compared.
        QTRY_VERIFY(overlay.isNull());
        QCOMPARE(appSettings()->value(QStringLiteral("walkthrough/atStart")), QVariant(true));
    }

    // The number is an index from 0, so 3 opens the card headed STEP 4. Values past either end are
    // clamped, 99 to 21 and -5 to 0, and anything that is not a number starts at 0.
    void startStepSwitch_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("index");
        QTest::newRow("3") << QByteArray("3") << 3;
        QTest::newRow("99") << QByteArray("99") << 21;
        QTest::newRow("-5") << QByteArray("-5") << 0;
        QTest::newRow("0") << QByteArray("0") << 0;
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("text") << QByteArray("two") << 0;
    }
    void startStepSwitch()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, index);
        // Set before the overlay exists, so it is in place whenever the overlay reads it. init()
        // takes it away again before the next row.
        qputenv("HALVEX_TEST_TOUR_STEP", value);
        QWidget window;
        window.resize(800, 600);
        window.show();
        // A plain pointer is enough here: the tour is never finished, and the window deletes the
        // overlay as its child.
        auto *overlay = new Overlay(&window, plainSteps(22));
        overlay->start();
        QCOMPARE(overlay->currentIndex(), index);
        QCOMPARE(stepHeaderText(overlay), QStringLiteral("STEP %1 OF 22").arg(index + 1));
    }

    // A tour without steps has no card to index, yet it must open and let the next button close
    // it.
    void emptyTourCloses()
    {
        QWidget window;
        window.resize(800, 600);
        window.show();
        QPointer<Overlay> overlay = new Overlay(&window, {});
        overlay->start();
        QVERIFY(overlay->isVisible());
        button(overlay, "next")->click();
        QTRY_VERIFY(overlay.isNull());
    }

    // The hole is the target padded by 8 px, cut 4 px inside the overlay;
    // a hidden target gives none, and the hole jumps in once it shows.
    void holeFollowsItsTarget()
    {
        QWidget window;
        window.resize(1000, 700);
        auto *corner = new QWidget(&window);
        // Padded by 8 the target runs from -8 to 108 on both axes. Cut at 4 that leaves (4, 4,
        // 104, 104).
        corner->setGeometry(0, 0, 100, 100);
        auto *late = new QWidget(&window);
        late->setGeometry(600, 300, 200, 100);
        // Hidden before the window is shown, because showing a window also shows the children that
        // were not hidden explicitly.
        late->hide();
        window.show();
        std::vector<Step> steps = plainSteps(3);
        steps[0].target = [corner] { return corner; };
        // The target is a function, so the overlay can ask again later and find the same widget
        // visible by then.
        steps[1].target = [late] { return late; };
        auto *overlay = new Overlay(&window, std::move(steps));
        overlay->start();
        QTRY_COMPARE(overlay->holeRect(), QRectF(4, 4, 104, 104));

        overlay->showStep(1);
        // The step has a target but it is hidden, so the card must go to the centre just as for a
        // step without one.
        QTRY_VERIFY(overlay->holeRect().isEmpty());
        QWidget *card = overlay->cardWidget();
        QTRY_COMPARE(card->pos(), QPoint(499 - card->width() / 2, 349 - card->height() / 2));
        late->show(); // measured again once the step's 320 ms glide is over
        QTRY_COMPARE_WITH_TIMEOUT(overlay->holeRect(), QRectF(592, 292, 216, 116), 1000);
        QCOMPARE(card->width(), 400);
        // With the hole's left edge at 592 the card fits on the left, the first side tried: 592 -
        // 400 - 18 = 174.
        QCOMPARE(card->x(), 592 - 400 - 18); // beside it, on its left

        window.resize(1200, 800); // the hole stays on its target, the overlay covers the window
        // These two are compared without waiting, so the overlay has to follow the window's size
        // while the resize is being handled.
        QCOMPARE(overlay->geometry(), QRect(0, 0, 1200, 800));
        QCOMPARE(overlay->holeRect(), QRectF(592, 292, 216, 116));
    }

    // Everything but the hole is dimmed to 90/255 of itself (black at alpha
    // 165); the hole shows the window as it is, ringed by the accent.
    void dimsAllButTheHole()
    {
        QWidget window;
        window.resize(800, 600);
        // A white window makes the arithmetic direct: a dimmed pixel reads 255 * 90 / 255 = 90 in
        // every channel.
        QPalette white;
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        window.setAutoFillBackground(true);
        auto *target = new QWidget(&window);
        target->setGeometry(300, 200, 200, 100);
        window.show();
        std::vector<Step> steps = plainSteps(2);
        steps[0].target = [target] { return target; };
        auto *overlay = new Overlay(&window, std::move(steps));
        overlay->start();
        QTRY_COMPARE(overlay->holeRect(), QRectF(292, 192, 216, 116));
        // The hole spans x from 292 to 508 in a window 800 wide, so a 400 px card has no room on
        // either side. Waiting for its final place also keeps it off the pixels sampled next.
        QTRY_VERIFY(overlay->cardWidget()->y() > 300); // below the hole: nothing else fits
        const QImage image = window.grab().toImage();
        const QColor dimmed = image.pixelColor(50, 50);
        QVERIFY2(std::abs(dimmed.red() - 90) <= 1 && dimmed.red() == dimmed.blue(),
                 qPrintable(dimmed.name()));
        QCOMPARE(image.pixelColor(400, 250), QColor(Qt::white));
        // The hole's top edge is at y = 192, so y = 193 lies on its outline. Strong red with
        // little blue tells the accent from both white and the dimmed grey.
        const QColor rim = image.pixelColor(400, 193); // on the 2 px accent outline
        QVERIFY2(rim.red() > 200 && rim.blue() < 120, qPrintable(rim.name()));
    }

    void pressesNeverReachTheWindow()
    {
        QWidget window;
        window.resize(800, 600);
        auto *below = new QPushButton(QStringLiteral("below"), &window);
        below->setGeometry(100, 100, 120, 40);
        window.show();
        QSignalSpy clicks(below, &QPushButton::clicked);
        std::vector<Step> steps = plainSteps(2);
        steps[0].target = [below] { return below; };
        auto *overlay = new Overlay(&window, std::move(steps));
        overlay->start();
        // The point lies inside the button's rectangle, 100 to 220 by 100 to 140, where the window
        // shows through. Being visible there must not make the button clickable.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(150, 120)); // in the hole
        QCOMPARE(clicks.count(), 0);
        QTest::keyClick(overlay, Qt::Key_Right);
        // Exactly 1 also shows that the press did not move the tour on: it was still at 0 when the
        // key came.
        QCOMPARE(overlay->currentIndex(), 1);
    }

    // The steps point at what the window hands in and change its view as the
    // tour moves through browsing, filters and info.
    void stepsDriveTheWindow()
    {
        // The hooks write here in the order they are called, so one comparison checks both the
        // calls and their sequence. It is declared before the window and so outlives the overlay
        // the window deletes.
        QStringList log;
        QWidget window;
        window.resize(1200, 800);
        auto *bar = new QWidget(&window);
        bar->setGeometry(0, 0, 1200, 40);
        window.show();
        walkthrough::TourWindow hooks;
        hooks.anchor = [&](const QString &key) -> QWidget * {
            log << QStringLiteral("anchor ") + key;
            // No widget is needed to check which keys are asked for; a null target simply gives no
            // hole.
            return nullptr;
        };
        hooks.filterBar = [bar] { return bar; };
        hooks.setBrowsing = [&](bool on, bool open) {
            log << QStringLiteral("browse %1 %2").arg(on).arg(open);
        };
        hooks.showFilterBar = [&](bool shown) {
            bar->setVisible(shown);
            log << QStringLiteral("bar %1").arg(shown);
        };
        hooks.setInfoShown = [&](bool shown) { log << QStringLiteral("info %1").arg(shown); };
        const std::vector<Step> steps = walkthrough::stillsTourSteps(hooks);
        QCOMPARE(int(steps.size()), 22);
        // Only the target functions are called, with no overlay involved, so the log holds one key
        // per step in tour order.
        for (int i = 4; i <= 14; ++i)
            steps[i].target();
        QCOMPARE(log, (QStringList{"anchor modes", "anchor film", "anchor exposure", "anchor couplers",
                                   "anchor character", "anchor grain", "anchor presets", "anchor tighten",
                                   "anchor skin", "anchor tabs", "anchor options"}));
        for (int i : {0, 18, 20, 21})
            QVERIFY(!steps[i].target);
        QVERIFY(steps[0].showLogo && steps[21].showLogo && !steps[1].showLogo);

        auto *overlay = new Overlay(&window, steps);
        overlay->start();
        // Drops what opening the first card may have logged, so that each comparison sees the
        // calls of one move only.
        log.clear();
        // The bar must be shown before the overlay measures it, because a hidden target gives no
        // hole.
        overlay->showStep(16);
        QVERIFY(bar->isVisible());
        QCOMPARE(log, (QStringList{"browse 1 1", "bar 1"}));
        QTRY_VERIFY(!overlay->holeRect().isEmpty()); // pointing at the bar
        log.clear();
        QTest::keyClick(overlay, Qt::Key_Left); // back to 16 hides the bar
        QVERIFY(!bar->isVisible());
        QCOMPARE(log, (QStringList{"bar 0", "browse 1 1"}));
        log.clear();
        // Each step sets the whole view it needs instead of relying on the one before. That is why
        // jumping here hides the bar again although it is already hidden.
        overlay->showStep(17);
        QCOMPARE(log, (QStringList{"bar 0", "browse 1 1", "info 1"}));
        log.clear();
        // No events are processed between the two jumps, so the log holds just what showStep()
        // does at once. Asking for the target before preparing would measure the view of the
        // previous step.
        overlay->showStep(14);
        overlay->showStep(19);
        QCOMPARE(log, (QStringList{"browse 0 0", "anchor options", "browse 0 0"})); // prepare, then target
    }
};

QTEST_MAIN(WalkthroughTest)
#include "tst_walkthrough.moc"
