// The update feed's readers on hand-written answers: which release is
// offered, what is read of it, and how versions are found and compared.

#include "net/FeedReaders.h"

#include <QtTest>

using updater::Release;

namespace {

// Stands for the installed version: the tests expect an offer only for versions above 0.11.8.
const QVersionNumber running(0, 11, 8);

// The name goes into both the name and the address. extra holds further JSON members without the
// leading comma: "size":1 becomes ,"size":1 before the closing brace.
QByteArray asset(const QString &name, const QString &extra = {})
{
    return QStringLiteral("{\"name\":\"%1\",\"browser_download_url\":\"https://dl/%1\"%2}")
        .arg(name, extra.isEmpty() ? QString() : "," + extra)
        .toUtf8();
}

QByteArray release(const QString &tag, const QByteArrayList &assets, const QString &extra = {})
{
    return QStringLiteral("{\"tag_name\":\"%1\",\"assets\":[%2]%3}")
        .arg(tag, QString::fromUtf8(assets.join(',')), extra.isEmpty() ? QString() : "," + extra)
        .toUtf8();
}

// Wraps releases in the array form of the feed. Passed without it, the text from release is the
// single-object form, which the readers take as well.
QByteArray list(const QByteArrayList &releases)
{
    return "[" + releases.join(',') + "]";
}

} // namespace

class UpdateFeedTest : public QObject {
    Q_OBJECT
private slots:
    void versionsInTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version"); // empty: null
        QTest::newRow("v prefix") << "v0.11.9"
                                  << "0.11.9";
        QTest::newRow("shop tag") << "version-0.12.0"
                                  << "0.12.0";
        QTest::newRow("one number") << "release 12"
                                    << "";
        // The first four numbers are kept and the fifth is dropped, whereas a lone number, as in
        // the row above, gives no version at all.
        QTest::newRow("five numbers") << "1.2.3.4.5"
                                      << "1.2.3.4";
        QTest::newRow("suffix") << "0.12.0-rc1"
                                << "0.12.0";
        QTest::newRow("leading zeros") << "v0.012.3"
                                       << "0.12.3";
        QTest::newRow("words") << "latest"
                               << "";
        // Two Arabic-Indic digits with a dot between them: digits to Unicode, but only ASCII
        // digits count here.
        QTest::newRow("not ascii digits") << QString::fromUtf8("\u0661.\u0662") << "";
    }
    void versionsInTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, version);
        const QVersionNumber found = updater::versionIn(text);
        QCOMPARE(found.isNull() ? QString() : found.toString(), version);
    }

    void whichReleaseIsOffered_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("tag"); // empty: none offered
        const QByteArray exe = asset("Halvex Setup.exe");
        QTest::newRow("four segments beat three") << list({release("0.11.8.0", {exe})}) << "0.11.8.0";
        QTest::newRow("same version") << list({release("v0.11.8", {exe})}) << "";
        QTest::newRow("older") << list({release("v0.11.7", {exe})}) << "";
        QTest::newRow("no version") << list({release("latest", {exe})}) << "";
        QTest::newRow("draft") << list({release("v0.13.0", {exe}, "\"draft\":true")}) << "";
        QTest::newRow("prerelease") << list({release("v0.13.0", {exe}, "\"prerelease\":true")}) << "";
        // Only a JSON true holds a release back; "yes" and 1 do not, so this one is offered.
        QTest::newRow("draft not a boolean")
            << list({release("v0.13.0", {exe}, "\"draft\":\"yes\",\"prerelease\":1")}) << "v0.13.0";
        QTest::newRow("mac installer only")
            << list({release("v0.12.0", {asset("Halvex-0.12.0-mac.exe")})}) << "";
        QTest::newRow("upper-case EXE")
            << list({release("v0.12.0", {asset("Halvex Setup 0.12.0.EXE")})}) << "v0.12.0";
        // The name is searched for ios anywhere, not as a word of its own, so "Radios" is refused
        // too.
        QTest::newRow("ios inside a word") << list({release("v0.12.0", {asset("Radios.exe")})}) << "";
        QTest::newRow("ipad") << list({release("v0.12.0", {asset("Halvex-iPad.exe")})}) << "";
        QTest::newRow("no address") << list({release("v0.12.0", {"{\"name\":\"a.exe\"}"})}) << "";
        QTest::newRow("no assets") << list({release("v0.12.0", {})}) << "";
        QTest::newRow("newer later in the list")
            << list({release("v0.12.0", {exe}), release("v0.13.0", {exe}), release("v0.12.5", {exe})})
            << "v0.13.0";
        QTest::newRow("equal versions: first wins")
            << list({release("v0.12.0", {exe}), release("0.12.0", {exe})}) << "v0.12.0";
        QTest::newRow("one object") << release("v0.12.0", {exe}) << "v0.12.0";
        // An object with tag_name is read as a release, so the higher 0.20.0 in tags is not looked
        // at.
        QTest::newRow("tags and tag_name: a release")
            << release("v0.12.0", {exe}, "\"tags\":[\"version-0.20.0\"]") << "v0.12.0";
        QTest::newRow("empty array") << QByteArray("[]") << "";
        // Entries of the wrong kind are skipped without an error. The last has a newer version but
        // an object for assets, hence no installer.
        QTest::newRow("wrong types")
            << QByteArray("[1,\"x\",null,{\"tag_name\":5},{\"tag_name\":\"v1.0\",\"assets\":{}}]") << "";
    }
    void whichReleaseIsOffered()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QString, tag);
        const updater::FeedResult result = updater::readFeedAnswer(feed, running);
        // Having nothing to offer is not an error; both fields are then empty.
        QVERIFY(result.error.isEmpty());
        QCOMPARE(result.release ? result.release->tag : QString(), tag);
    }

    void assetStatesPickTheNextInstaller()
    {
        // The zip is no installer, and the one marked "starter" is passed over. The state 7 is not
        // text and counts as no state, so b is taken before c, which comes later.
        const QByteArray feed = list(
            {release("v0.12.0", {asset("Halvex.zip"), asset("Halvex Setup.exe", "\"state\":\"starter\""),
                                 asset("Halvex Setup b.exe", "\"state\":7"), asset("Halvex Setup c.exe")})});
        const auto found = updater::parseReleases(feed, running);
        QVERIFY(found);
        QCOMPARE(found->assetName, QString("Halvex Setup b.exe"));
    }

    void releaseFields()
    {
        const QByteArray feed =
            list({release("v0.012.0",
                          {asset("Old Changelog.md"),
                           asset("Halvex Setup.exe", "\"size\":1234.9,\"digest\":\"sha256:ABCdef12\""),
                           asset("Halvex changelog.MD")},
                          "\"body\":\"* new\",\"html_url\":\"https://page\"")});
        const auto found = updater::parseReleases(feed, running);
        QVERIFY(found);
        // "0.012.0" is parsed into 0.12.0. The name is built from that version, while the tag
        // stays as it was written.
        QCOMPARE(found->version, QVersionNumber(0, 12, 0));
        QCOMPARE(found->tag, QString("v0.012.0"));
        QCOMPARE(found->name, QString("Halvex 0.12.0"));
        QCOMPARE(found->notes, QString("* new"));
        QCOMPARE(found->pageUrl, QString("https://page"));
        QCOMPARE(found->assetName, QString("Halvex Setup.exe"));
        QCOMPARE(found->assetUrl, QString("https://dl/Halvex Setup.exe"));
        // 1234.9 loses its fraction instead of being rounded to 1235.
        QCOMPARE(found->size, qint64(1234));
        QCOMPARE(found->sha256, QString("abcdef12"));
        // Old Changelog.md comes first and is passed over, and the case of .MD makes no
        // difference.
        QCOMPARE(found->changelogUrl, QString("https://dl/Halvex changelog.MD"));
    }

    void digestsAndSizes_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<qint64>("size");
        QTest::newRow("none") << ""
                              << "" << qint64(0);
        QTest::newRow("other algorithm") << "\"digest\":\"sha512:ab\""
                                         << "" << qint64(0);
        // The hex digits may have either case, but the prefix must be lower-case.
        QTest::newRow("upper-case prefix") << "\"digest\":\"SHA256:ab\""
                                           << "" << qint64(0);
        QTest::newRow("size as text") << "\"size\":\"12\""
                                      << "" << qint64(0);
        QTest::newRow("negative size") << "\"size\":-5"
                                       << "" << qint64(0);
        // Far beyond qint64. Converting such a double is undefined in C++, so its range has to be
        // checked first.
        QTest::newRow("huge size") << "\"size\":1e300"
                                   << "" << qint64(0);
    }
    void digestsAndSizes()
    {
        QFETCH(QString, extra);
        QFETCH(QString, sha256);
        QFETCH(qint64, size);
        const auto found = updater::parseReleases(release("v0.12.0", {asset("a.exe", extra)}), running);
        QVERIFY(found);
        QCOMPARE(found->sha256, sha256);
        QCOMPARE(found->size, size);
        QCOMPARE(found->name, QString("Halvex 0.12.0"));
    }

    void shopTags_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("tag");
        // The first entry wins after trimming and lower-casing. v0.13.0 is higher but lacks the
        // version- prefix, and 5 is not text, so both are skipped.
        QTest::newRow("trimmed, lower-cased, newest")
            << QByteArray("{\"tags\":[\"  Version-0.12.0 \",\"version-0.11.9\",\"v0.13.0\",5]}")
            << "version-0.12.0";
        // The tag is written anew from the parsed version, which removes the zero.
        QTest::newRow("leading zeros") << QByteArray("{\"tags\":[\"version-0.012.0\"]}") << "version-0.12.0";
        // Parts are compared as numbers: in 0.9 the 9 is below 11, so it is older than 0.11.8.
        QTest::newRow("nothing newer") << QByteArray("{\"tags\":[\"version-0.11.8\",\"version-0.9\"]}") << "";
        QTest::newRow("no tags array") << QByteArray("{\"tags\":\"version-1.0\"}") << "";
    }
    void shopTags()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QString, tag);
        const updater::FeedResult result = updater::readFeedAnswer(feed, running);
        QVERIFY(result.error.isEmpty());
        QCOMPARE(result.release ? result.release->tag : QString(), tag);
        if (result.release) {
            // mid(8) drops the eight characters of "version-": version-0.12.0 gives 0.12.0.
            QCOMPARE(result.release->name, "Halvex " + tag.mid(8));
            QCOMPARE(result.release->pageUrl, updater::productPage());
            QVERIFY(result.release->pageUrl.startsWith("https://"));
            QVERIFY(result.release->pageUrl.endsWith("/products/halvex"));
            // A tag in this form names no file, so there is only the page to open, with no address
            // or size for an installer.
            QVERIFY(result.release->assetUrl.isEmpty());
            QCOMPARE(result.release->size, qint64(0));
        }
    }

    void unreadableAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("unreadable");
        // This is valid JSON with nothing to offer, which differs from an answer that cannot be
        // parsed.
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("html") << QByteArray("<html>busy</html>") << true;
        QTest::newRow("empty body") << QByteArray() << true;
        QTest::newRow("cut short") << QByteArray("[{\"tag_name\":\"v1.0\"") << true;
    }
    void unreadableAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, unreadable);
        const updater::FeedResult result = updater::readFeedAnswer(body, running);
        QVERIFY(!result.release);
        QCOMPARE(result.error, unreadable ? QString("The answer could not be read.") : QString());
    }
};

QTEST_GUILESS_MAIN(UpdateFeedTest)
#include "tst_updatefeed.moc"
