// The splash: how its bar follows start-up, what it draws, and how it leaves.

#include "SplashPixels.h"
#include "app/Splash.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

// Checks the splash widget inside the test's own process, without starting the program. Tests
// build a Splash, drive it through setProgress, which moves a target that the shown value follows
// over time, or through setProgressNow, which sets both at once, and then read values, pixels or
// paint regions back. Those on easing and fading need the event loop to run, so they wait with it.
// The version number and the theme are set once, before the first Splash is built. The version
// line is checked against packs written for the test and then against the pack beside the
// executable.
class TestSplash : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void targetOnlyRises_data();
    void targetOnlyRises();
    void progressNowClamps_data();
    void progressNowClamps();
    void percentShown_data();
    void percentShown();
    void barCreepsToTarget();
    void barAtRestRepaintsOnlyItsShimmer();
    void pictureOfBarAndLeader_data();
    void pictureOfBarAndLeader();
    void finishedSplashWaitsThenFades();
    void pressFadesAtOnce();
    void versionLineCountsThePack_data();
    void versionLineCountsThePack();
    void splashCountsTheShippedPack();
};

void TestSplash::initTestCase()
{
    // splashCountsTheShippedPack expects this number in the line a Splash makes by itself;
    // versionLineCountsThePack passes its own copy as an argument.
    QApplication::setApplicationVersion(QStringLiteral("0.11.8"));
    theme::install(*qApp);
}

void TestSplash::targetOnlyRises_data()
{
    QTest::addColumn<QList<double>>("calls");
    QTest::addColumn<double>("target");
    // The calls are made in order on one fresh splash, and the target is the one left after the
    // last of them.
    QTest::newRow("never back") << QList<double>{0.5, 0.3} << 0.5;
    QTest::newRow("capped at 1") << QList<double>{2} << 1.0;
    QTest::newRow("negative ignored") << QList<double>{-1} << 0.0;
    // Comparisons with NaN are false, so a simple maximum or clamp may let it through. Starting
    // from 0.25 shows that the earlier target is kept and not reset to 0.
    QTest::newRow("not a number ignored")
        << QList<double>{0.25, std::numeric_limits<double>::quiet_NaN()} << 0.25;
}

void TestSplash::targetOnlyRises()
{
    QFETCH(QList<double>, calls);
    QFETCH(double, target);
    Splash splash;
    for (const double fraction : calls)
        splash.setProgress(fraction);
    QCOMPARE(splash.targetProgress(), target);
    // The splash is not shown here, so the bar may still lie behind its target; what must hold at
    // once is that it has not passed it.
    QVERIFY(splash.shownProgress() <= splash.targetProgress());
}

void TestSplash::progressNowClamps_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("shown");
    QTest::newRow("inside") << 0.42 << 0.42;
    QTest::newRow("above") << 1.5 << 1.0;
    QTest::newRow("below") << -0.2 << 0.0;
    // A fresh splash stands at 0, so this row holds whether the value is ignored or turned into 0.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
}

void TestSplash::progressNowClamps()
{
    QFETCH(double, fraction);
    QFETCH(double, shown);
    Splash splash;
    splash.setProgressNow(fraction);
    QCOMPARE(splash.shownProgress(), shown);
    // The target has to come along, or the bar would start easing away from the value just set.
    QCOMPARE(splash.targetProgress(), shown);
}

void TestSplash::percentShown_data()
{
    QTest::addColumn<double>("shown");
    QTest::addColumn<int>("percent");
    QTest::newRow("empty") << 0.0 << 0;
    QTest::newRow("0.29") << 0.29 << 29; // 0.29 * 100 is 28.999999999999996
    // Together with the row above this rules out both simple ways: cutting off gives 28 for 0.29,
    // and rounding to the nearest gives 43 for 42.99999.
    QTest::newRow("just under") << 0.4299999 << 42;
    QTest::newRow("full") << 1.0 << 100;
}

void TestSplash::percentShown()
{
    QFETCH(double, shown);
    QFETCH(int, percent);
    QCOMPARE(splashPercent(shown), percent);
}

void TestSplash::barCreepsToTarget()
{
    Splash splash;
    splash.show();
    splash.setProgress(1);
    QVERIFY(splash.shownProgress() < 0.5); // the bar eases, it does not jump
    // The wait runs the event loop, which lets the frames advance. The easing must land on 1 and
    // not merely come near it, as the comparison leaves room for rounding error alone.
    QTRY_COMPARE_WITH_TIMEOUT(splash.shownProgress(), 1.0, 5000);
    QVERIFY(!splash.isFading()); // not finished: it stays
}

void TestSplash::barAtRestRepaintsOnlyItsShimmer()
{
    // What the frames ask to paint once the bar has stopped: its shimmer
    // still moves, nothing else does.
    struct PaintRegions : QObject {
        QRect painted;
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                // The rectangles of all paints are united, so a single stray repaint during the
                // wait widens the result past the strip allowed below.
                painted |= static_cast<QPaintEvent *>(event)->region().boundingRect();
                ++paints;
            }
            // False hands the event on to the splash, which still paints itself.
            return false;
        }
    } regions;
    Splash splash;
    splash.show();
    splash.setProgress(0.25);
    QTRY_COMPARE_WITH_TIMEOUT(splash.shownProgress(), 0.25, 5000);
    QTest::qWait(50); // the frame that saw the bar stop paints it whole
    splash.installEventFilter(&regions);
    QTest::qWait(300);
    // Without a paint in those 300 ms the region would say nothing about the shimmer.
    QVERIFY(regions.paints > 0);
    // The bar starts at x 340 and is 452 long, so at 0.25 its fill is 113 wide; the strip is one
    // column wider.
    QVERIFY2(QRect(340, 301, 114, 4).contains(regions.painted),
             qPrintable(QStringLiteral("painted %1,%2 %3x%4")
                            .arg(regions.painted.x())
                            .arg(regions.painted.y())
                            .arg(regions.painted.width())
                            .arg(regions.painted.height())));

    // A bar that moves again is drawn whole.
    regions.painted = QRect();
    // The filter is still installed and the union was emptied just before, so paints from here on
    // are what counts.
    splash.setProgress(0.5);
    QTest::qWait(100);
    QCOMPARE(regions.painted, splash.rect());
}

void TestSplash::pictureOfBarAndLeader_data()
{
    QTest::addColumn<double>("progress");
    // In pixels of the rendered image, which has two for each layout unit: 340 + 189.84 is 529.84
    // units, or column 1060 when rounded.
    QTest::addColumn<int>("barEnd");
    QTest::addColumn<double>("leaderInsideX");  // layout x on the leader's tongue
    QTest::addColumn<double>("leaderOutsideX"); // just past the tongue's end

    // The fill ends at 340 + 452 * progress; the leader's left edge is at
    // 22 + (190 - 933 * progress) / 4 and its tongue ends 237 units further
    // right at the tongue's middle.
    QTest::newRow("0.42") << 0.42 << 1060 << 204.0 << 213.0; // fill 189.84, leader at -28.465
    // At 0 the fill ends where it starts, 2 * 340 = 680. The tongue ends at 69.5 + 237 = 306.5,
    // between the two points sampled.
    QTest::newRow("empty") << 0.0 << 680 << 300.0 << 312.0;  // leader at 69.5
}

void TestSplash::pictureOfBarAndLeader()
{
    QFETCH(double, progress);
    QFETCH(int, barEnd);
    QFETCH(double, leaderInsideX);
    QFETCH(double, leaderOutsideX);

    Splash splash;
    splash.setProgressNow(progress);
    splash.setMessage(QStringLiteral("Loading the film library…"));
    // This format holds colours not multiplied by their alpha, so the channel checks below read
    // plain values.
    const QImage image = splash.renderImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(1680, 1000));
    QVERIFY(splashpixels::cornersTransparent(image));
    // The middle of the 840 by 500 layout: the body is opaque while the corners are see-through.
    QVERIFY(qAlpha(splashpixels::at(image, 420, 250)) == 255);
    // One pixel of slack, since a fill can end between two columns, as 0.42 does at 1059.68.
    QVERIFY(qAbs(splashpixels::barEnd(image) - barEnd) <= 1);

    const double y = 418; // through the tongue of the leader
    const QRgb on = splashpixels::at(image, leaderInsideX, y);
    const QRgb off = splashpixels::at(image, leaderOutsideX, y);
    // The points lie a few units on either side of the tongue's end, so a leader that is missing
    // or shifted by more than that fails one of the two checks.
    QVERIFY2(qRed(on) > 90 && qRed(on) > qGreen(on) && qGreen(on) > qBlue(on), "leader expected");
    QVERIFY2(qRed(off) < 60, "background expected");
}

void TestSplash::finishedSplashWaitsThenFades()
{
    // The splash deletes itself after fading, so it lives on the heap and is watched through a
    // QPointer, which turns null at that moment.
    QPointer<Splash> splash = new Splash;
    QElapsedTimer clock;
    // Started before the splash is shown, the clock can overstate the splash's waiting time but
    // not understate it.
    clock.start();
    splash->show();
    splash->finish();
    QCOMPARE(splash->message(), QStringLiteral("Ready"));
    QCOMPARE(splash->targetProgress(), 1.0);

    QTest::qWait(1200);
    if (clock.elapsed() < 1700) // only meaningful when the machine kept up
        QVERIFY(splash && !splash->isFading());
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 10000); // faded, closed and deleted
}

void TestSplash::pressFadesAtOnce()
{
    QPointer<Splash> splash = new Splash;
    splash->show();
    QTest::mouseClick(splash, Qt::LeftButton);
    // Read straight after the click, with finish() not called: a press needs neither the end of
    // start-up nor the wait that follows it.
    QVERIFY(splash->isFading());
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 5000);
}

void TestSplash::versionLineCountsThePack_data()
{
    QTest::addColumn<QByteArray>("index"); // null: no index file
    QTest::addColumn<QString>("line");
    const QByteArray film = R"({"stock": "neg", "type": "negative", "support": "film"})";
    // The list an entry stands in decides what it counts as: this one has paper support and is
    // still one of the 3 films.
    const QByteArray instant = R"({"stock": "instant", "type": "positive", "support": "paper"})";
    const QByteArray slide = R"({"stock": "slide", "type": "positive", "support": "film"})";
    // A slide's bleach-bypass variant is no film of its own in the film picker.
    const QByteArray bypass = R"({"stock": "slide_bleach_bypass", "type": "positive", "support": "film"})";
    const QByteArray paper = R"({"stock": "paper", "type": "negative", "support": "paper"})";
    QTest::newRow("a pack") << "{\"filming\": [" + film + "," + instant + "," + slide + "," + bypass +
                                   "], \"printing\": [" + paper + "," + paper + "]}"
                            << QString::fromUtf8("Version 0.11.8  ·  3 films  ·  2 papers");
    QTest::newRow("one of each") << "{\"filming\": [" + film + "], \"printing\": [" + paper + "]}"
                                 << QString::fromUtf8("Version 0.11.8  ·  1 film  ·  1 paper");
    // Empty lists are a valid index and give counts of 0, in the plural; a missing or damaged
    // index leaves the counts out altogether.
    QTest::newRow("empty lists") << QByteArray(R"({"filming": [], "printing": []})")
                                 << QString::fromUtf8("Version 0.11.8  ·  0 films  ·  0 papers");
    QTest::newRow("no index") << QByteArray() << QStringLiteral("Version 0.11.8");
    QTest::newRow("damaged index") << QByteArray(R"({"filming": [)") << QStringLiteral("Version 0.11.8");
}

void TestSplash::versionLineCountsThePack()
{
    QFETCH(QByteArray, index);
    QFETCH(QString, line);
    QTemporaryDir packs;
    QVERIFY(packs.isValid());
    if (!index.isNull()) {
        // The file closes at the end of this block, which puts its bytes on disk before the folder
        // is read below.
        QFile file(packs.filePath(QStringLiteral("index.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(index);
    }
    QCOMPARE(splashVersionLine(QStringLiteral("0.11.8"), packs.path()), line);
}

// The splash counts the pack generated beside the executable, not a fixed
// text written for some other pack.
void TestSplash::splashCountsTheShippedPack()
{
    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("packs/index.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject index = QJsonDocument::fromJson(file.readAll()).object();
    int films = 0;
    for (const QJsonValue &entry : index.value(QStringLiteral("filming")).toArray())
        films += entry.toObject()
                         .value(QStringLiteral("stock"))
                         .toString()
                         .contains(QStringLiteral("bleach_bypass"))
                     ? 0
                     : 1;
    const qsizetype papers = index.value(QStringLiteral("printing")).toArray().size();
    // The expected text has the plural forms alone, which are wrong for 1. An index that parsed to
    // nothing is caught here too.
    QVERIFY(films > 1 && papers > 1);

    Splash splash;
    QCOMPARE(splash.versionLine(),
             QString::fromUtf8("Version 0.11.8  ·  %1 films  ·  %2 papers").arg(films).arg(papers));
}

// A full application object is needed, as the splash is a window and the theme is installed on
// qApp.
QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
