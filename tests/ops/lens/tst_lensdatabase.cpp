// The lens database: reading Lensfun XML, the name tokens, the camera and lens
// lookups and the crop-factor rule, on small hand-written files and on
// Debian's own lens files.

#include "ops/lens/LensDatabase.h"
#include "ops/lens/LensNumbers.h"
#include "ops/lens/Vignetting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <stdexcept>

using lens::LensDatabase;
using lens::LensQuery;

// Checks name tokenising, number parsing, XML loading and the lookups from a camera and lens name
// to lens data, first on a small built-in database and then on a real set of lens files. The
// built-in one is written to a temporary folder on first use and loaded through the normal loader,
// which keeps one database per folder path, so the tests share a single read-only object. Tests
// that need other contents make a fresh folder, because a path once loaded is not read again. The
// number and locale tests change the process-wide C locale and set it back to "C" when they pass.
// Tests on the real files skip themselves when those are not beside the program.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// The file is closed, and so flushed, when the function returns; a load straight afterwards sees
// the whole text. A failed QVERIFY in a helper returns from the helper alone: the test is marked
// as failed, but its caller carries on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Wraps the elements in a complete document with the root element, so a test spells out only the
// cameras and lenses it is about. Text that must be broken XML is passed to writeFile without it.
QByteArray lensXml(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lensdatabase version=\"1\">\n" + body +
           "</lensdatabase>\n";
}

// Mounts, cameras and lenses for the lookups.
const QByteArray kMini = lensXml(R"(
    <mount><name>Mount A</name><compat>Mount C</compat></mount>
    <camera><maker>Nikon</maker><maker lang="en">Nikon Corp</maker><model>Nikon D750</model><mount>Mount A</mount><cropfactor>1</cropfactor></camera>
    <camera><maker>Sony</maker><model>Sony ILCE-7M3</model><mount>Mount A</mount><cropfactor>1.5x</cropfactor></camera>
    <camera><maker>Compact</maker><model>Pocket 1</model><mount>Pocket</mount><cropfactor></cropfactor></camera>
    <camera><maker>NoModel</maker><mount>Mount A</mount></camera>
    <lens><maker>Maker</maker><model>Maker 50mm f/2 Alpha</model><mount>Mount C</mount><cropfactor>1.5</cropfactor>
      <aspect-ratio>3:2</aspect-ratio>
      <calibration><distortion model="poly3" focal="50" k1="0.01"/><vignetting model="pa" focal="50" aperture="2" distance="1000" k1="-0.5" k2="0.1" k3="0"/></calibration></lens>
    <lens><maker>Maker</maker><model>Maker 50mm f/2 Alpha</model><mount>Mount A</mount><cropfactor>1.0</cropfactor>
      <aspect-ratio>0.75</aspect-ratio>
      <calibration><distortion model="poly3" focal="50" k1="0.02"/></calibration></lens>
    <lens><maker>Maker</maker><model>Maker 35mm f/2 Beta</model><mount>Mount A</mount><cropfactor>1.0</cropfactor>
      <aspect-ratio>3:0</aspect-ratio>
      <calibration><distortion model="poly5" focal="50" k1="0.1" k2="0.2"/><distortion model="poly3" focal="24" k1="0.3"/>
        <distortion model="ptlens" focal="35" a="1" b="2" c="3"/><distortion model="acm" focal="70" k1="1"/>
        <vignetting model="pa" focal="35" distance="10" k1="-1"/><vignetting model="pa" focal="35" aperture="4" k1="-0.2"/></calibration></lens>
    <lens><maker>Maker</maker><model>Maker 35mm f/2 Beta</model><mount>Mount A</mount><cropfactor>1.5</cropfactor>
      <calibration><distortion model="poly3" focal="35" k1="0.4"/></calibration></lens>
    <lens><maker>Maker</maker><model>Maker 35mm f/2 Beta</model><mount>Mount A</mount><cropfactor>1.5</cropfactor>
      <calibration><distortion model="poly3" focal="35" k1="0.5"/></calibration></lens>
    <lens><maker>Maker</maker><model>Maker 8mm f/3.5 Fish</model><mount>Mount A</mount><type>fisheye</type>
      <calibration><distortion model="poly3" focal="8" k1="0.1"/></calibration></lens>
    <lens><maker>Maker</maker><model>Maker 85mm f/1.4 Bare</model><mount>Mount A</mount><type></type></lens>
    <lens><maker>Maker</maker><model>Maker 24mm f/2.8 Wide</model><mount>Mount A</mount><cropfactor>1.6</cropfactor>
      <calibration><distortion model="poly3" focal="24" k1="0.1"/></calibration></lens>
    <lens><maker>Maker</maker><model>Maker 28mm f/2.8 Near</model><mount>Mount A</mount><cropfactor>1.005</cropfactor>
      <calibration><distortion model="poly3" focal="28" k1="0.1"/></calibration></lens>
    <lens><maker>Compact</maker><model>Pocket lens</model><model lang="en">fixed lens</model><mount>Pocket</mount>
      <calibration><distortion model="poly3" focal="5" k1="0.1"/></calibration></lens>
    <lens><maker>Compact</maker><model>Other</model><model lang="en">Fixed lens</model><model>fixed lens</model><mount>Pocket</mount>
      <calibration><distortion model="poly3" focal="5" k1="0.1"/></calibration></lens>
    <lens><model>No maker 50mm f/2</model><mount>Mount A</mount></lens>
)");

// The folder is static because it has to outlast the test that first asks for it: QTemporaryDir
// deletes its contents when destroyed. The flag keeps later calls from writing the file again; all
// of them return the same path, which is what makes load hand back the same database.
std::string miniFolder()
{
    static QTemporaryDir dir;
    static bool written = false;
    if (!written) {
        written = true;
        writeFile(dir.filePath(QStringLiteral("a.xml")), kMini);
    }
    return dir.path().toStdString();
}

// Returns a reference to the database the loader keeps, not a copy, so lens and camera pointers
// taken from one call stay comparable with those from another.
const LensDatabase &mini()
{
    return LensDatabase::load(miniFolder());
}

// Matches the first model name and the exact crop factor, since several fixture lenses share a
// name and differ in crop. Where both agree, as for the two Beta lenses at 1.5, the earlier in the
// list is returned. It throws when nothing fits because a reference cannot stand for "none".
const LensDatabase::Lens &lensNamed(const LensDatabase &db, const std::string &model, float crop)
{
    for (const LensDatabase::Lens &l : db.lenses)
        if (l.models.front() == model && l.cropFactor == crop)
            return l;
    throw std::runtime_error("no such fixture lens");
}

// Needs the application object to exist, since applicationDirPath depends on it; call it from a
// running test, not from a static initialiser.
QString debianFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/lensfun");
}

} // namespace

// Qt Test runs each private slot as a test, and one with a matching _data slot once per row of
// that table. The column names and types given in the _data slot must be exactly those QFETCH asks
// for, or the fetch fails at run time.
class LensDatabaseTest : public QObject {
    Q_OBJECT

private slots:
    // The rows fix where a name is cut. Case is folded, a size such as 24-70mm stays whole,
    // letters stuck to it are split off ("f/2.8L" gives "f/2.8" and "l"), and an aperture gets the
    // form f/N however it was written. A hyphen inside a word stays, as in "af-s", and "a007" is
    // not split between letter and digits.
    void tokens_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("EF24-70mm f/2.8L II USM")
            << "EF24-70mm f/2.8L II USM" << QStringList{"ef", "24-70mm", "f/2.8", "l", "ii", "usm"};
        QTest::newRow("Canon EF 24-70mm f/2.8L II USM")
            << "Canon EF 24-70mm f/2.8L II USM"
            << QStringList{"canon", "ef", "24-70mm", "f/2.8", "l", "ii", "usm"};
        QTest::newRow("AF-S DX Nikkor")
            << "AF-S DX Nikkor 18-55mm f/3.5-5.6G VR"
            << QStringList{"af-s", "dx", "nikkor", "18-55mm", "f/3.5-5.6", "g", "vr"};
        QTest::newRow("XF18-55mmF2.8-4")
            << "XF18-55mmF2.8-4 R LM OIS" << QStringList{"xf", "18-55mm", "f/2.8-4", "r", "lm", "ois"};
        QTest::newRow("50 mm F1.4") << "50 mm F1.4" << QStringList{"50mm", "f/1.4"};
        QTest::newRow("Tamron (A007)")
            << "Tamron SP 24-70mm F/2.8 Di VC USD (A007)"
            << QStringList{"tamron", "sp", "24-70mm", "f/2.8", "di", "vc", "usd", "a007"};
        QTest::newRow("50mmf/1.8") << "50mmf/1.8" << QStringList{"50mm", "f/1.8"};
        // Zeros at the end of the fraction go, and with them a bare decimal point: 2.80 becomes
        // 2.8, 4.0 becomes 4, and both ends of a range are treated alike, 1.0-2.50 giving 1-2.5.
        // Without this, "f/4.0" and "f/4" would be different tokens.
        QTest::newRow("trailing zeros") << "f/2.80 F4.0 f1.0-2.50" << QStringList{"f/2.8", "f/4", "f/1-2.5"};
        QTest::newRow("brackets and bars") << "A|B[C],D" << QStringList{"a", "b", "c", "d"};
    }
    void tokens()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, tokens);
        QStringList got;
        // Collected in order into a QStringList, so the comparison covers order and repeats as
        // well as the tokens themselves.
        for (const std::string &t : lens::lensNameTokens(name.toStdString()))
            got << QString::fromStdString(t);
        QCOMPARE(got, tokens);
    }

    // Each text goes through two parsers that agree on good input and part on bad: strictFloat
    // throws, attributeFloat gives 0. Both read the longest leading number and ignore the rest, so
    // "1.5x" is 1.5 and "1,5" is 1.
    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("strict"); // NaN: throws "invalid", inf: throws "out of range"
        QTest::addColumn<double>("attribute");
        QTest::newRow("1.5") << "1.5" << 1.5 << 1.5;
        QTest::newRow("1.5x") << "1.5x" << 1.5 << 1.5;
        QTest::newRow("leading space") << "  2.25" << 2.25 << 2.25;
        QTest::newRow("sign") << "-0.5" << -0.5 << -0.5;
        QTest::newRow("plus") << "+3" << 3.0 << 3.0;
        QTest::newRow("abc") << "abc" << double(NAN) << 0.0;
        QTest::newRow("empty") << "" << double(NAN) << 0.0;
        // 1e99 is a well-formed number but beyond the range of a float, which ends near 3.4e38;
        // hence a different message from the one for "abc".
        QTest::newRow("1e99") << "1e99" << double(INFINITY) << 0.0;
        QTest::newRow("comma") << "1,5" << 1.0 << 1.0;
    }
    // Locale-free: the same under a comma locale.
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(double, strict);
        QFETCH(double, attribute);
        const std::string t = text.toStdString();
        for (const char *locale : {"C", "de_DE.UTF-8"}) {
            // setlocale returns null when the system lacks the locale, and that pass is then left
            // out. "C" exists everywhere, so at least one pass runs.
            if (!std::setlocale(LC_ALL, locale))
                continue;
            QCOMPARE(double(lens::attributeFloat(t)), attribute);
            // NaN and infinity are markers for the expected failure, not values to compare; NaN
            // would not even equal itself.
            if (std::isnan(strict) || std::isinf(strict)) {
                try {
                    lens::strictFloat(t);
                    // Reached only if strictFloat returned. QFAIL records the failure and returns
                    // from the test rather than throwing, so the catch below cannot swallow it.
                    QFAIL("no failure");
                } catch (const std::runtime_error &e) {
                    QCOMPARE(QString(e.what()), std::isnan(strict)
                                                    ? QStringLiteral("invalid stof argument")
                                                    : QStringLiteral("stof argument out of range"));
                }
            } else {
                QCOMPARE(double(lens::strictFloat(t)), strict);
            }
        }
        // The locale belongs to the whole process, so the tests that run after this one would
        // otherwise parse and print under the last one set.
        std::setlocale(LC_ALL, "C");
    }

    // Goes through the built-in database element by element. The counts come first because the
    // indexed checks after them rely on the entries being there and in file order.
    void readsTheFile()
    {
        const LensDatabase &db = mini();
        QCOMPARE(db.cameras.size(), size_t(3)); // the one without a model is left out
        QCOMPARE(db.cameras[0].makers, (std::vector<std::string>{"Nikon", "Nikon Corp"}));
        QCOMPARE(db.cameras[1].cropFactor, 1.5f); // "1.5x"
        QCOMPARE(db.cameras[2].cropFactor, 1.0f); // empty
        QCOMPARE(db.lenses.size(), size_t(11));   // the one without a maker is left out
        QCOMPARE(db.mounts.at("Mount A"), std::vector<std::string>{"Mount C"});

        const LensDatabase::Lens &alpha = lensNamed(db, "Maker 50mm f/2 Alpha", 1.5f);
        QCOMPARE(alpha.aspectRatio, 1.5f);
        // This lens says 0.75, which is height over width; a ratio below 1 is turned over, 1 /
        // 0.75 = 4/3.
        QCOMPARE(lensNamed(db, "Maker 50mm f/2 Alpha", 1.0f).aspectRatio, 4.0f / 3.0f);
        const LensDatabase::Lens &beta = lensNamed(db, "Maker 35mm f/2 Beta", 1.0f);
        QCOMPARE(beta.aspectRatio, 1.5f); // 3:0
        // Sorted by focal length; acm dropped; poly5 keeps k1, k2.
        QCOMPARE(beta.distortion.size(), size_t(3));
        QCOMPARE(beta.distortion[0].focal, 24.0f);
        // Model 4 is what ptlens is read as and 3 is poly5. The file lists the rows at 50, 24, 35
        // and 70 mm, so the ptlens row at 35 mm moves to the middle, with its c in p3, and the
        // poly5 row at 50 mm comes last.
        QCOMPARE(beta.distortion[1].model, 4);
        QCOMPARE(beta.distortion[1].p3, 3.0f);
        QCOMPARE(beta.distortion[2].model, 3);
        QCOMPARE(beta.distortion[2].p2, 0.2f);
        QCOMPARE(beta.distortion[2].p3, 0.0f);
        // No aperture: dropped; no distance: 0.
        QCOMPARE(beta.vignetting.size(), size_t(1));
        QCOMPARE(beta.vignetting[0].distance, 0.0f);

        // Neither this lens nor the next has a cropfactor element, and both are found under 1.0,
        // the value used when it is absent. An empty type element counts as rectilinear, the same
        // as none.
        QVERIFY(!lensNamed(db, "Maker 8mm f/3.5 Fish", 1.0f).rectilinear);
        QVERIFY(lensNamed(db, "Maker 85mm f/1.4 Bare", 1.0f).rectilinear);
        QVERIFY(lensNamed(db, "Pocket lens", 1.0f).fixedLens);
        QVERIFY(!lensNamed(db, "Other", 1.0f).fixedLens); // "Fixed lens", or no lang
    }

    // Covers both spellings, a pair with a colon and a plain number. A ratio with a zero in it, on
    // either side or alone, falls back to 1.5 instead of giving zero or a division by zero.
    void aspectRatios_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("ratio");
        QTest::newRow("3:2") << "3:2" << 1.5f;
        QTest::newRow("4:3") << "4:3" << 4.0f / 3.0f;
        QTest::newRow("0.75") << "0.75" << 4.0f / 3.0f;
        QTest::newRow("1.3333") << "1.3333" << 1.3333f;
        QTest::newRow("0") << "0" << 1.5f;
        QTest::newRow("3:0") << "3:0" << 1.5f;
        QTest::newRow("0:2") << "0:2" << 1.5f;
    }
    void aspectRatios()
    {
        QFETCH(QString, text);
        QFETCH(float, ratio);
        // A new folder for every row: load remembers what it read for a path, so one shared folder
        // would return the first row's lens for all the rest.
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("r.xml")),
                  lensXml("<lens><maker>M</maker><model>L</model><aspect-ratio>" + text.toUtf8() +
                          "</aspect-ratio></lens>"));
        const LensDatabase &db = LensDatabase::load(dir.path().toStdString());
        QCOMPARE(db.lenses.size(), size_t(1));
        // Compares with a relative tolerance, as 1 / 0.75 and 4 / 3 may differ in the last bit.
        // That works only away from zero, and each expected ratio is at least 1.33.
        QVERIFY(qFuzzyCompare(db.lenses[0].aspectRatio, ratio));
    }

    // Files a.xml, b.XML and .xml: only a.xml; read in name order; a bad
    // number skips its element alone; the folder is read once.
    void folder()
    {
        QTemporaryDir dir;
        // Written before a.xml on purpose: "Good" from a.xml must still come ahead of "Second",
        // which shows that the order follows the names and not the creation of the files.
        writeFile(
            dir.filePath(QStringLiteral("b.xml")),
            lensXml("<camera><maker>B</maker><model>Second</model><cropfactor>2</cropfactor></camera>"));
        // Three of the four elements hold a number that cannot be read: "abc", the overflowing
        // 1e99 and the "x" of "x:2". Each takes only itself out, so the camera "Good" that follows
        // two bad ones is kept, and with no crop factor of its own it is no error.
        writeFile(dir.filePath(QStringLiteral("a.xml")),
                  lensXml("<camera><maker>A</maker><model>Bad</model><cropfactor>abc</cropfactor></camera>"
                          "<camera><maker>A</maker><model>First</model><cropfactor>1e99</cropfactor></camera>"
                          "<camera><maker>A</maker><model>Good</model></camera>"
                          "<lens><maker>A</maker><model>L</model><aspect-ratio>x:2</aspect-ratio></lens>"));
        writeFile(dir.filePath(QStringLiteral("c.XML")),
                  lensXml("<camera><maker>C</maker><model>C</model></camera>"));
        writeFile(dir.filePath(QStringLiteral(".xml")),
                  lensXml("<camera><maker>D</maker><model>D</model></camera>"));
        // Unclosed elements, so the document ends in a parse error. It adds nothing and does not
        // spoil what the other files gave.
        writeFile(dir.filePath(QStringLiteral("e.xml")), "<lensdatabase><camera>");
        const std::string folder = dir.path().toStdString();
        const LensDatabase &db = LensDatabase::load(folder);
        QCOMPARE(db.cameras.size(), size_t(2));
        QCOMPARE(db.cameras[0].models.front(), std::string("Good"));
        QCOMPARE(db.cameras[1].models.front(), std::string("Second"));
        QVERIFY(db.lenses.empty());

        // Added after the first load. The second load must return the very same object, checked by
        // address, and still hold two cameras.
        writeFile(dir.filePath(QStringLiteral("f.xml")),
                  lensXml("<camera><maker>F</maker><model>F</model></camera>"));
        QCOMPARE(&LensDatabase::load(folder), &db);
        QCOMPARE(db.cameras.size(), size_t(2));
        // A folder that does not exist gives an empty database, not an exception.
        QVERIFY(LensDatabase::load((dir.path() + "/missing").toStdString()).cameras.empty());
    }

    void findCamera_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("found");
        QTest::newRow("NIKON CORPORATION / NIKON D750") << "NIKON CORPORATION"
                                                        << "NIKON D750"
                                                        << "Nikon D750";
        // The file stores the model as "Sony ILCE-7M3", while the picture gives the maker and
        // model apart. The match comes from putting the maker in front of the model and ignoring
        // case.
        QTest::newRow("SONY / ILCE-7M3 (maker added)") << "SONY"
                                                       << "ILCE-7M3"
                                                       << "Sony ILCE-7M3";
        QTest::newRow("empty maker") << ""
                                     << "Nikon D750"
                                     << "Nikon D750";
        QTest::newRow("other maker") << "Canon"
                                     << "Nikon D750"
                                     << "";
        // With the maker added this is "Nikon D7500", which begins with the stored "Nikon D750";
        // it must not match on the beginning alone.
        QTest::newRow("other model") << "Nikon"
                                     << "D7500"
                                     << "";
    }
    void findCamera()
    {
        QFETCH(QString, maker);
        QFETCH(QString, model);
        QFETCH(QString, found);
        const LensDatabase::Camera *camera = mini().findCamera(maker.toStdString(), model.toStdString());
        // An empty string stands for "no camera found", which the rows write as an empty third
        // column.
        QCOMPARE(camera ? QString::fromStdString(camera->models.front()) : QString(), found);
    }

    // The camera's crop factor holds unless the picture's is clearly different, measured relative
    // to the camera's: 1.55 against 1.5 is 3.3 % and ignored, 1.7 against 1.5 is 13.3 % and taken.
    // The rows place the change between 9 % and 13.3 %. With no usable value on either side the
    // result is 1.
    void cropFactorRule_data()
    {
        QTest::addColumn<float>("camera"); // 0: no camera
        QTest::addColumn<float>("picture");
        QTest::addColumn<float>("chosen");
        QTest::newRow("3.3 % apart: the camera's") << 1.5f << 1.55f << 1.5f;
        QTest::newRow("13 % apart: the picture's") << 1.5f << 1.7f << 1.7f;
        QTest::newRow("9 % apart: the camera's") << 1.0f << 1.09f << 1.0f;
        QTest::newRow("no picture crop") << 1.5f << 0.0f << 1.5f;
        QTest::newRow("no camera") << 0.0f << 1.6f << 1.6f;
        QTest::newRow("nothing known") << 0.0f << 0.0f << 1.0f;
        QTest::newRow("camera crop 0") << -1.0f << 0.0f << 1.0f;
    }
    void cropFactorRule()
    {
        QFETCH(float, camera);
        QFETCH(float, picture);
        QFETCH(float, chosen);
        LensDatabase::Camera c;
        // The camera column carries three cases: 0 means no camera at all and passes null, a
        // negative value means a camera whose crop factor is 0, and anything else is the crop
        // factor itself.
        c.cropFactor = camera < 0 ? 0.0f : camera;
        QCOMPARE(LensDatabase::chooseCropFactor(camera == 0.0f ? nullptr : &c, picture), chosen);
    }

    // A lens qualifies if its mount fits, it is not a fisheye, its words and sizes agree with the
    // name, and its crop factor does not exceed the camera's by more than a small margin: 1.005
    // passes for 1.0, 1.6 does not. Among those that qualify, the camera's own mount goes before a
    // compatible one, then the larger crop factor, then the earlier entry.
    void findLens_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<float>("crop");
        QTest::addColumn<QString>("name");
        QTest::addColumn<float>("lensCrop"); // 0: none found
        QTest::addColumn<float>("k1");
        // Two Alpha lenses qualify: one on Mount C at crop 1.5, which Mount A lists as compatible,
        // and one on Mount A at 1.0. The mount decides before the crop factor does, so the one
        // with k1 = 0.02 wins.
        QTest::newRow("camera's mount beats a compatible one with a larger crop")
            << "Mount A" << 1.5f << "Maker 50mm F2 Alpha" << 1.0f << 0.02f;
        QTest::newRow("any mount without a camera: larger crop")
            << "" << 1.5f << "Maker 50mm F2 Alpha" << 1.5f << 0.01f;
        QTest::newRow("equal crops: the earlier")
            << "Mount A" << 1.5f << "Maker 35mm F2 Beta" << 1.5f << 0.4f;
        QTest::newRow("crop 1.0 never gets 1.6")
            << "Mount A" << 1.0f << "Maker 24mm f/2.8 Wide" << 0.0f << 0.0f;
        QTest::newRow("crop 1.6 may get 1.0")
            << "Mount A" << 1.6f << "Maker 28mm f/2.8 Near" << 1.005f << 0.1f;
        QTest::newRow("1.005 qualifies for 1.0")
            << "Mount A" << 1.0f << "Maker 28mm f/2.8 Near" << 1.005f << 0.1f;
        QTest::newRow("no word token") << "Mount A" << 1.0f << "28mm f/2.8" << 0.0f << 0.0f;
        QTest::newRow("no size token") << "Mount A" << 1.0f << "Maker Near" << 0.0f << 0.0f;
        QTest::newRow("a word the model lacks")
            << "Mount A" << 1.0f << "Maker 28mm f/2.8 Near II" << 0.0f << 0.0f;
        QTest::newRow("a model word the name lacks")
            << "Mount A" << 1.0f << "28mm f/2.8 Maker" << 0.0f << 0.0f;
        QTest::newRow("fisheyes never") << "Mount A" << 1.0f << "Maker 8mm f/3.5 Fish" << 0.0f << 0.0f;
        QTest::newRow("another mount") << "Mount Z" << 1.5f << "Maker 35mm f/2 Beta" << 0.0f << 0.0f;
    }
    void findLens()
    {
        QFETCH(QString, mount);
        QFETCH(float, crop);
        QFETCH(QString, name);
        QFETCH(float, lensCrop);
        QFETCH(float, k1);
        // A marker text, to show that the output name is written only when a lens is found and is
        // left alone otherwise.
        std::string matched = "unchanged";
        const LensDatabase::Lens *lens =
            mini().findLens(mount.toStdString(), crop, name.toStdString(), matched, false);
        QCOMPARE(lens ? lens->cropFactor : 0.0f, lensCrop);
        if (lens) {
            // Two fixture lenses can share both name and crop factor, so k1 tells which was
            // chosen. The lenses expected here have one distortion row each, so back() is that
            // row.
            QCOMPARE(lens->distortion.back().p1, k1);
            QCOMPARE(matched, lens->models.front());
        } else {
            QCOMPARE(matched, std::string("unchanged"));
        }
    }

    void lookupByProfile()
    {
        const LensDatabase &db = mini();
        // Exact names only; the camera's mount first, then the larger crop.
        const LensDatabase::Lens *l =
            LensDatabase::lookup(db.lenses, "Mount A", 1.5f, "Maker 50mm f/2 Alpha", false);
        QVERIFY(l && l->cropFactor == 1.0f);
        // Here the mount only ranks the candidates: an unknown Mount Z still yields a lens, now
        // the one with the larger crop factor. findLens returns nothing for the same mount.
        l = LensDatabase::lookup(db.lenses, "Mount Z", 1.5f, "Maker 50mm f/2 Alpha", false);
        QVERIFY(l && l->cropFactor == 1.5f);
        l = LensDatabase::lookup(db.lenses, "Mount A", 1.5f, "Maker 50mm f/2 Alpha", true);
        QVERIFY(l && l->cropFactor == 1.5f); // the only one with vignetting rows
        // An exact lookup is case-sensitive, while findLens compares lower-cased tokens.
        QVERIFY(!LensDatabase::lookup(db.lenses, "Mount A", 1.5f, "maker 50mm f/2 alpha", false));
    }

    // Without fixed lenses, fisheyes and uncalibrated lenses, each first name
    // once, in byte order; only the camera's own mount.
    void lensesFor()
    {
        LensQuery q;
        q.maker = "Nikon";
        q.model = "Nikon D750";
        using Names = std::vector<std::string>;
        // At crop 1.0 the Wide lens, made for 1.6, is left out, while the Near one at 1.005 stays.
        // Beta has three entries under one name and is listed once.
        QCOMPARE(LensDatabase::lensesFor(q, miniFolder()),
                 (Names{"Maker 28mm f/2.8 Near", "Maker 35mm f/2 Beta", "Maker 50mm f/2 Alpha"}));
        q.cropFactor = 1.6f; // 60 % from the camera's 1.0: the picture's own
        QCOMPARE(LensDatabase::lensesFor(q, miniFolder()),
                 (Names{"Maker 24mm f/2.8 Wide", "Maker 28mm f/2.8 Near", "Maker 35mm f/2 Beta",
                        "Maker 50mm f/2 Alpha"}));
        q.maker = "Compact";
        q.model = "Pocket 1";
        // The query still carries crop 1.6 from above, which does no harm: both lenses on this
        // mount are at 1.0. "Pocket lens" is marked as a fixed lens and drops out.
        QCOMPARE(LensDatabase::lensesFor(q, miniFolder()), Names{"Other"});
        q.model = "Unknown";
        // An unknown camera gives no list at all, unlike findLens, where an empty mount lets
        // lenses of every mount in.
        QVERIFY(LensDatabase::lensesFor(q, miniFolder()).empty());
    }

    // Debian's 54 lens files load; a German LC_NUMERIC reads every number the same.
    void debianFiles()
    {
        const QString folder = debianFolder();
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files);
        // The totals below hold for exactly this set of files, so any other number of files skips
        // the test instead of failing it.
        if (files.size() != 54)
            QSKIP("Debian's lens files are not beside the program");
        const LensDatabase &db = LensDatabase::load(folder.toStdString());
        // As many as the files hold <camera> and <lens> elements (grep -c).
        QCOMPARE(db.cameras.size(), size_t(883));
        QCOMPARE(db.lenses.size(), size_t(1172));

        // LC_NUMERIC alone is enough, since it is the category that sets the decimal separator;
        // the second attempt covers systems that know the locale under the other spelling.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
            QSKIP("no German locale here: the comma case is not run");
        // The added "/." names the same directory by a different string. With the plain path, load
        // would return the database already read under the C locale and the comparison would prove
        // nothing.
        const LensDatabase &german = LensDatabase::load((folder + "/.").toStdString());
        // Put back before the checks, because a failing one returns from the test at once and
        // would leave the German locale set.
        std::setlocale(LC_ALL, "C");
        QCOMPARE(german.cameras.size(), db.cameras.size());
        QCOMPARE(german.lenses.size(), db.lenses.size());
        // The sizes were compared just before, so one index is valid in both lists; the inner
        // loops over the rows rely on the same order.
        for (size_t i = 0; i < db.cameras.size(); ++i)
            QCOMPARE(german.cameras[i].cropFactor, db.cameras[i].cropFactor);
        for (size_t i = 0; i < db.lenses.size(); ++i) {
            const LensDatabase::Lens &a = db.lenses[i], &b = german.lenses[i];
            QCOMPARE(a.cropFactor, b.cropFactor);
            QCOMPARE(a.aspectRatio, b.aspectRatio);
            QCOMPARE(a.distortion.size(), b.distortion.size());
            // Plain equality without tolerance: the same digits must give the same float whatever
            // the locale.
            for (size_t k = 0; k < a.distortion.size(); ++k)
                QVERIFY(a.distortion[k].p1 == b.distortion[k].p1 &&
                        a.distortion[k].p2 == b.distortion[k].p2 &&
                        a.distortion[k].p3 == b.distortion[k].p3 &&
                        a.distortion[k].focal == b.distortion[k].focal);
            QCOMPARE(a.vignetting.size(), b.vignetting.size());
            for (size_t k = 0; k < a.vignetting.size(); ++k)
                QVERIFY(a.vignetting[k].k1 == b.vignetting[k].k1 &&
                        a.vignetting[k].aperture == b.vignetting[k].aperture &&
                        a.vignetting[k].distance == b.vignetting[k].distance);
        }
    }

    // The Canon EOS 550D and the EF 50mm f/1.8 II at 50 mm f/2.8: worked by
    // hand from slr-canon.xml. The camera: mount Canon EF-S, crop 1.613. Three
    // lenses carry the name; the APS-H one has no vignetting rows, and of the
    // other two (both on Canon EF, compatible with EF-S) the crop-1.622 one
    // wins. Its row at f/2.8 and distance 1000 lies at d = 0 (weight 1e14);
    // the next, f/2.8 at 0.45 m, at d = 0.222 (weight 194): k1 to k3 are that
    // row's to 1e-9.
    void canon550d()
    {
        const QString folder = debianFolder();
        if (!QFile::exists(folder + "/slr-canon.xml"))
            QSKIP("Debian's lens files are not beside the program");
        const LensDatabase &db = LensDatabase::load(folder.toStdString());
        const LensDatabase::Camera *camera = db.findCamera("Canon", "Canon EOS 550D");
        QVERIFY(camera);
        QCOMPARE(camera->mount, std::string("Canon EF-S"));
        QCOMPARE(camera->cropFactor, 1.613f);
        // The same crop factor under another name, but a separate entry and not a second name of
        // the first: the pointers must differ.
        const LensDatabase::Camera *kiss = db.findCamera("Canon", "Canon EOS Kiss X4");
        QVERIFY(kiss && kiss != camera && kiss->cropFactor == 1.613f);

        LensQuery q;
        q.maker = "Canon";
        q.model = "Canon EOS 550D";
        q.lensName = "Canon EF 50mm f/1.8 II";
        q.focal = 50;
        q.aperture = 2.8f;
        const lens::Vignetting v = LensDatabase::vignettingFor(q, folder.toStdString());
        QVERIFY(v.found);
        QCOMPARE(v.k1, -0.0709f);
        QCOMPARE(v.k2, -0.0230f);
        QCOMPARE(v.k3, 0.0153f);
        QCOMPARE(v.radiusScale, 1.0f);
        QCOMPARE(v.description, std::string("Lensfun: Canon EF 50mm f/1.8 II at 50 mm f/2.8"));

        const auto names = LensDatabase::lensesFor(q, folder.toStdString());
        // An empty list would pass both the sorting check and the absence check below, so it is
        // ruled out first.
        QVERIFY(!names.empty());
        QVERIFY(std::is_sorted(names.begin(), names.end()));
        // Lenses on EF-S itself only: the EF 50mm is on EF.
        QVERIFY(std::find(names.begin(), names.end(), "Canon EF 50mm f/1.8 MkII") == names.end());
    }
};

// Supplies main: it creates the application object that debianFolder depends on and runs the
// slots. The moc file included after it holds the generated code for the Q_OBJECT class, needed
// here because the class is declared in a .cpp file.
QTEST_MAIN(LensDatabaseTest)
#include "tst_lensdatabase.moc"
