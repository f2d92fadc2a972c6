// The slides of a start, the pack facts they read, and the features overview
// as a person uses it, offscreen.

#include "ui/tours/FeatureSlides.h"
#include "ui/tours/FeaturesOverview.h"
#include "ui/tours/SlideArt.h"

#include "platform/AppSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using features::Closed;
using features::Overview;
using features::Slide;

namespace {

QStringList titles(const QList<Slide> &slides)
{
    QStringList out;
    for (const Slide &slide : slides)
        out << slide.title;
    return out;
}

// Matches the full text and returns null when there is no such button. `shown()` turns that into
// false, while the tests that click rely on the button being there.
QPushButton *button(QWidget *overview, const QString &text)
{
    for (QPushButton *b : overview->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

bool shown(QWidget *overview, const QString &text)
{
    QPushButton *b = button(overview, text);
    return b && !b->isHidden();
}

// The header label has no name, so it is recognised by the " OF " of its counter. The first label
// containing it wins, so slide texts used in these tests should not contain it in capitals.
QString overviewHeaderText(QWidget *overview)
{
    for (QLabel *label : overview->findChildren<QLabel *>())
        if (label->text().contains(QStringLiteral(" OF ")))
            return label->text();
    return {};
}

// Makes numbered slides that do not depend on the real list. The remainder keeps the art index
// between 0 and 10 however many slides are asked for.
QList<Slide> someSlides(int count)
{
    QList<Slide> slides;
    for (int i = 0; i < count; ++i)
        slides.append(
            Slide{"0.9.8", QStringLiteral("Slide %1").arg(i + 1), QStringLiteral("<b>text</b>"), i % 11});
    return slides;
}

} // namespace

// Two layers are tested. The first is the choice of slides, which depends on three stored settings
// and the application's version; the second is the overview widget, which shows a list it is given
// and writes the settings back. The widget tests press keys and buttons as a person would, then
// check the settings and the reason passed to the closing callback.
class FeatureSlidesTest : public QObject {
    Q_OBJECT
private slots:
    // The version counts as the running one throughout: it is what gets recorded as seen, and it
    // appears in the header of the new-features mode. It is set once, before the first test.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("0.11.8")); }

    // Qt Test calls this before each test and each data row. Removing the keys makes every run
    // begin like a first start, whatever the previous one stored.
    void init()
    {
        for (const char *key : {"features/atStart", "features/newAfterUpdate", "features/seen"})
            appSettings()->remove(QLatin1String(key));
    }

    // The rows show how slides are picked. With the start setting absent, all 15 are due; with it
    // off, only slides newer than the version last seen are. The closing slide carries version
    // 0.9.8, so it is missing from all the update rows.
    void slidesOfAStart_data()
    {
        QTest::addColumn<QVariant>("atStart");        // invalid: absent
        QTest::addColumn<QVariant>("newAfterUpdate"); // invalid: absent
        QTest::addColumn<QVariant>("seen");           // invalid: absent
        QTest::addColumn<QList<int>>("expected");     // slide numbers, from 1
        const QVariant absent;
        QList<int> all;
        for (int i = 1; i <= 15; ++i)
            all << i;
        QTest::newRow("first start") << absent << absent << absent << all;
        QTest::newRow("after 0.10.1")
            << QVariant(false) << absent << QVariant("0.10.1") << QList<int>{13, 14};
        // Versions compare number by number. As text "0.10.1" would sort before "0.9.8", and
        // slides 11 and 12 would be lost here.
        QTest::newRow("after 0.9.8") << QVariant(false) << absent << QVariant("0.9.8")
                                     << QList<int>{11, 12, 13, 14};
        // New means strictly newer: slides 13 and 14 are no longer due once 0.11.3 has been seen.
        QTest::newRow("equal version not new")
            << QVariant(false) << absent << QVariant("0.11.3") << QList<int>{};
        // With no version on record there is nothing to compare against, so no slide is called
        // new. An empty string is treated the same way.
        QTest::newRow("never recorded") << QVariant(false) << absent << absent << QList<int>{};
        QTest::newRow("empty seen") << QVariant(false) << absent << QVariant("") << QList<int>{};
        QTest::newRow("new ones off")
            << QVariant(false) << QVariant(false) << QVariant("0.9.8") << QList<int>{};
        QTest::newRow("current") << QVariant(false) << absent << QVariant("0.11.8") << QList<int>{};
        QTest::newRow("downgrade") << QVariant(false) << absent << QVariant("1.2") << QList<int>{};
        QList<int> allButLast = all.mid(0, 14);
        // Text without a number ranks below every real version, unlike an empty string, so all
        // slides but the closing one are new.
        QTest::newRow("no number") << QVariant(false) << absent << QVariant("abc") << allButLast;
        // A missing part ranks below any given one: 0.11 is older than 0.11.x, so slides 13 and 14
        // are still new.
        QTest::newRow("shorter is less")
            << QVariant(false) << absent << QVariant("0.11") << QList<int>{13, 14};
    }
    void slidesOfAStart()
    {
        QFETCH(QVariant, atStart);
        QFETCH(QVariant, newAfterUpdate);
        QFETCH(QVariant, seen);
        QFETCH(QList<int>, expected);
        // Settings are written only for valid values, so an absent column leaves the key really
        // missing and the built-in default is what gets tested.
        if (atStart.isValid())
            features::setAtStart(atStart.toBool());
        if (newAfterUpdate.isValid())
            features::setNewAfterUpdate(newAfterUpdate.toBool());
        if (seen.isValid())
            appSettings()->setValue(QStringLiteral("features/seen"), seen);
        const QList<Slide> list = features::slidesFor(features::PackFacts{});
        QStringList want;
        // The expected numbers count from 1 and the list from 0, hence the subtraction.
        for (int n : expected)
            want << list[n - 1].title;
        QCOMPARE(titles(features::slidesToShow(list)), want);
        // Holds for all rows: the running version is recorded even when no slides are due, when
        // new ones are switched off, and after a downgrade.
        QCOMPARE(appSettings()->value(QStringLiteral("features/seen")).toString(), QStringLiteral("0.11.8"));
    }

    void secondCallSeesTheFirst()
    {
        features::setAtStart(false);
        appSettings()->setValue(QStringLiteral("features/seen"), QStringLiteral("0.9.8"));
        const QList<Slide> list = features::slidesFor(features::PackFacts{});
        // Slides 11 to 14 are due after 0.9.8. The same call records 0.11.8, so asking again
        // returns nothing; a caller must keep the list from its first call.
        QCOMPARE(features::slidesToShow(list).size(), 4);
        QVERIFY(features::slidesToShow(list).isEmpty());
    }

    void theSlideList()
    {
        const QList<Slide> list = features::slidesFor(features::PackFacts{});
        QCOMPARE(list.size(), 15);
        QCOMPARE(list.first().title, QStringLiteral("Film looks from the digital lab"));
        QCOMPARE(list.last().title, QStringLiteral("Ready when you are"));
        QCOMPARE(list.last().art, int(features::Ready));
        QCOMPARE(QLatin1String(list.last().version), QLatin1String("0.9.8"));
        QVERIFY(list[11].text.startsWith(
            QStringLiteral("<b>Browse</b> (B) flips through a whole folder at full size.")));
        QCOMPARE(features::allSlides().size(), 15);
    }

    // Counts and stock names come from the pack's index and the presets
    // folder, never from the texts.
    void factsFromThePack()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("packs"));
        QDir(dir.path()).mkpath(QStringLiteral("presets"));
        QFile index(dir.filePath(QStringLiteral("packs/index.json")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write(R"({"filming": [
            {"stock": "a", "name": "Alpha 100", "type": "negative", "support": "film", "use": "filming"},
            {"stock": "b", "name": "Beta 400", "type": "negative", "support": "film", "use": "filming"},
            {"stock": "c_bleach_bypass", "name": "Gamma", "type": "positive", "support": "film"}],
          "printing": [{"stock": "p", "name": "Paper", "type": "negative", "support": "paper", "use": "printing"}]})");
        // Closing writes the buffered text to disk. Without it the reader, which opens the file
        // separately, could find it empty.
        index.close();
        const features::PackFacts facts = features::readPackFacts(dir.filePath(QStringLiteral("packs")),
                                                                  dir.filePath(QStringLiteral("presets")));
        QCOMPARE(facts.papers, 1);
        // The presets folder exists but is empty, which counts as 0. The slide's title then leaves
        // the number out instead of announcing none.
        QCOMPARE(facts.presets, 0);
        QCOMPARE(facts.films, 2); // the bleach bypass is no film of the pickers
        QCOMPARE(facts.filmNames, (QStringList{"Alpha 100", "Beta 400"}));
        const QList<Slide> slides = features::slidesFor(facts);
        // The title is built from the counts and uses the singular for one paper.
        QCOMPARE(slides[3].title, QStringLiteral("2 film profiles, 1 paper"));
        QVERIFY(slides[3].text.startsWith(QStringLiteral("Alpha 100, Beta 400, each printed")));
        QCOMPARE(slides[4].title, QStringLiteral("Presets and color grades"));

        const features::PackFacts none =
            features::readPackFacts(dir.filePath(QStringLiteral("missing")), QString());
        // A missing index gives −1, which means unknown and differs from a pack with no films. The
        // slide falls back to wording without numbers.
        QCOMPARE(none.films, -1);
        QCOMPARE(features::slidesFor(none)[3].title, QStringLiteral("Film profiles and papers"));
    }

    void welcomeWalkThroughAllSlides()
    {
        QWidget window;
        window.resize(1200, 800);
        window.show();
        // The overview deletes itself after closing, so it is held by a `QPointer`, which turns
        // null when that happens. The third argument chooses the mode: false is the welcome, true
        // the new features.
        QList<Closed> closed;
        QPointer<Overview> overview = new Overview(&window, features::slidesFor(features::PackFacts{}), false,
                                                   [&](Closed c) { closed << c; });
        overview->start();
        QCOMPARE(overviewHeaderText(overview), QStringLiteral("WELCOME  ·  1 OF 15"));
        QVERIFY(shown(overview, "Skip") && shown(overview, "Next"));
        QVERIFY(!shown(overview, "Back") && !shown(overview, "Start Editing"));
        auto *box = overview->findChild<QCheckBox *>();
        QCOMPARE(box->text(), QStringLiteral("Show when Halvex starts"));
        QVERIFY(box->isChecked());
        QVERIFY(!appSettings()->contains(QStringLiteral("features/atStart"))); // building writes nothing

        QTest::keyClick(overview, Qt::Key_Left); // nothing before the first
        QCOMPARE(overview->currentIndex(), 0);
        // Fourteen steps lead from the first slide to the fifteenth. Space and the right arrow
        // take turns, so both keys are tested.
        for (int i = 0; i < 14; ++i)
            QTest::keyClick(overview, i % 2 ? Qt::Key_Right : Qt::Key_Space);
        QCOMPARE(overview->currentIndex(), 14);
        QCOMPARE(overviewHeaderText(overview), QStringLiteral("WELCOME  ·  15 OF 15"));
        QVERIFY(shown(overview, "Back") && shown(overview, "Start Editing") &&
                shown(overview, "Take the Tour"));
        QVERIFY(!shown(overview, "Skip"));
        // Reaching the last slide unticks the box and stores false: someone who has seen
        // everything is not shown it again at the next start.
        QVERIFY(!box->isChecked());
        QCOMPARE(appSettings()->value(QStringLiteral("features/atStart")), QVariant(false));

        box->setChecked(true); // ticked again on the last slide
        QCOMPARE(appSettings()->value(QStringLiteral("features/atStart")), QVariant(true));
        // Leaving the last slide and coming back unticks the box again, even though the user had
        // just ticked it.
        QTest::keyClick(overview, Qt::Key_Left);
        QTest::keyClick(overview, Qt::Key_Right);
        QVERIFY(!box->isChecked());

        // On the last slide Return takes the tour; it does not start editing.
        QTest::keyClick(overview, Qt::Key_Return);
        QCOMPARE(closed, QList<Closed>{Closed::TakeTour});
        // The deletion may wait for the event loop, so the test keeps processing events until the
        // pointer is null.
        QTRY_VERIFY(overview.isNull());
    }

    void helpMenuWithSettingOff()
    {
        features::setAtStart(false);
        QWidget window;
        window.resize(1000, 700);
        window.show();
        auto *overview = new Overview(&window, someSlides(2), false, {});
        overview->start();
        auto *box = overview->findChild<QCheckBox *>();
        QVERIFY(!box->isChecked());
        // The box is already off, so arriving at the last slide changes nothing and no `toggled`
        // signal is sent. The spy is attached before the key press to catch one.
        QSignalSpy toggles(box, &QCheckBox::toggled);
        QTest::keyClick(overview, Qt::Key_Right);
        QCOMPARE(toggles.count(), 0);
        QCOMPARE(appSettings()->value(QStringLiteral("features/atStart")), QVariant(false));
        // This overview was given an empty callback, so closing has to work with nobody listening.
        button(overview, "Start Editing")->click();
    }

    void singleNewSlide()
    {
        QWidget window;
        window.resize(1200, 800);
        window.show();
        QList<Closed> closed;
        auto *overview = new Overview(&window, someSlides(1), true, [&](Closed c) { closed << c; });
        overview->start();
        QCOMPARE(overviewHeaderText(overview), QStringLiteral("NEW IN HALVEX 0.11.8  ·  1 OF 1"));
        // A single slide is first and last at once, so neither Back nor Skip has a purpose. In
        // this mode the closing button reads "Done".
        QVERIFY(!shown(overview, "Back") && !shown(overview, "Skip") && !shown(overview, "Start Editing"));
        QVERIFY(shown(overview, "Done"));
        auto *dots = overview->findChild<features::detail::Dots *>();
        QCOMPARE(dots->size(), QSize(22, 10));
        QImage image(dots->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        // With only `DrawChildren` set, the window background is not painted, so pixels the dots
        // leave untouched stay black. The pixel at x = 18 relies on this.
        dots->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(image.pixelColor(8, 5), QColor(250, 183, 0)); // one pill 16 px wide
        QCOMPARE(image.pixelColor(18, 5), QColor(Qt::black));
        auto *box = overview->findChild<QCheckBox *>();
        QCOMPARE(box->text(), QStringLiteral("Show new features after updates"));
        // In this mode the box controls `newAfterUpdate`; in the welcome it controls `atStart`.
        box->setChecked(false);
        QCOMPARE(appSettings()->value(QStringLiteral("features/newAfterUpdate")), QVariant(false));
        button(overview, "Done")->click();
        QCOMPARE(closed, QList<Closed>{Closed::StartEditing});
    }

    void escapeSkipsInEitherMode_data()
    {
        QTest::addColumn<bool>("newFeatures");
        QTest::newRow("welcome") << false;
        QTest::newRow("new features") << true;
    }
    void escapeSkipsInEitherMode()
    {
        QFETCH(bool, newFeatures);
        QWidget window;
        window.resize(1200, 800);
        window.show();
        QList<Closed> closed;
        auto *overview = new Overview(&window, someSlides(3), newFeatures, [&](Closed c) { closed << c; });
        overview->start();
        // Moves to the second of three slides first, so Escape is tried from the middle and not
        // just from the opening slide.
        QTest::keyClick(overview, Qt::Key_Right);
        QTest::keyClick(overview, Qt::Key_Escape);
        QCOMPARE(closed, QList<Closed>{Closed::Skipped});
    }

    // The card is centred on the window's centre point by integer halves and
    // never clamped; it follows the window's resizes.
    void cardPlacement()
    {
        QWidget window;
        window.resize(1200, 800);
        window.show();
        auto *overview = new Overview(&window, someSlides(2), false, {});
        overview->start();
        QWidget *card = overview->cardWidget();
        const QSize size = card->size();
        QVERIFY(size.width() >= 880);
        QCOMPARE(card->pos(), QPoint(600 - size.width() / 2, 400 - size.height() / 2));

        // The window is now narrower than the card. An 880 px card would start at 300 − 440 = −140
        // and reach 140 px past the right edge, keeping its width instead of shrinking.
        window.resize(600, 900);
        QCOMPARE(overview->geometry(), QRect(0, 0, 600, 900));
        QCOMPARE(card->width(), size.width());
        QCOMPARE(card->x(), 300 - size.width() / 2);
        // An odd width loses half a pixel in the integer division, so the two overhangs can be
        // equal only for an even one.
        if (size.width() % 2 == 0)
            QCOMPARE(card->x() + card->width() - 600, -card->x()); // overhangs both sides alike
        // The height is read again because it may change with the resize, while the width was
        // checked to stay the same.
        QCOMPARE(card->y(), 450 - card->height() / 2);
        overview->finish(Closed::Skipped);
    }

    void pressesStayOnTheOverview()
    {
        QWidget window;
        window.resize(1200, 800);
        auto *below = new QPushButton(QStringLiteral("below"), &window);
        below->setGeometry(0, 0, 100, 40);
        window.show();
        QSignalSpy clicks(below, &QPushButton::clicked);
        auto *overview = new Overview(&window, someSlides(2), false, {});
        overview->start();
        // The point lies inside the area of the button below. The press must neither click that
        // button nor turn the slide.
        QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(50, 20));
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(overview->currentIndex(), 0);
        overview->finish(Closed::Skipped);
    }
};

// As the test class lives in this .cpp file, the generated .moc has to be included after it.
QTEST_MAIN(FeatureSlidesTest)
#include "tst_featureslides.moc"
