// XMP: the parsed packet's field values by namespace, entities and CDATA,
// malformed packets, keywords, ratings and labels (the packet itself is
// read in tests/readers/tst_xmppacket.cpp).
#include "IsolatedFolders.h"
#include "library/PictureInfo.h"
#include "library/RatingLabel.h"
#include "library/XmpFields.h"
#include "library/XmpTree.h"

#include "TestFiles.h"
#include <QDir>
#include <QFile>
#include <QTest>

using namespace xmp;

using testfiles::writeFile;
namespace {

// The argument continues the still open Description tag, so it has to close that tag itself.
// Attributes need a leading space and a final ">", as in meta(" xmp:Rating=\"3\">"), while child
// elements start with ">". Only the prefix x is declared here, so the packet relies on the reader
// knowing the usual prefixes such as rdf, dc and xmp.
QByteArray meta(const QByteArray &inner)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\"" + inner +
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The text is parsed as UTF-8, so characters beyond ASCII in a row reach the parser as bytes, as
// they would from a file.
QString valueOf(const QString &xmp, const QString &name)
{
    return library::xmpValue(XmpTree(xmp.toUtf8()), name);
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot named like another plus "_data"
// supplies its rows. The folders are a member, so they last from before the first slot until after
// the last one.
class XmpTest : public QObject {
    Q_OBJECT
    IsolatedFolders folders_;
    QString dir_;

    // mkpath also succeeds when the folder exists and leaves its contents alone, so a test that
    // needs an empty folder has to pass a name no other test uses.
    QString fresh(const QString &name)
    {
        const QString folder = folders_.path() + "/" + name;
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    // Element text and attribute values, as the parser decodes them.
    void entities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        // Decoding happens once: "&amp;" becomes "&" and the "lt;" after it stays text. A second
        // pass would wrongly turn the result into "<".
        QTest::newRow("single pass") << "&amp;lt;"
                                     << "&lt;";
        QTest::newRow("five") << "&lt;&gt;&quot;&apos;&amp;"
                              << "<>\"'&";
        // 233 is decimal for é. 1F600 is hexadecimal and lies above FFFF, so the decoder has to
        // produce a surrogate pair in the QString, not one cut-off 16-bit unit.
        QTest::newRow("numeric") << "caf&#233; &#x1F600;" << QString::fromUtf8("café 😀");
        // An entity without a known meaning stays as written and does not make the packet
        // malformed.
        QTest::newRow("unknown entity kept") << "&bogus; x"
                                             << "&bogus; x";
    }
    // Each row runs through both places a value can stand, element text and a quoted attribute,
    // because both must decode alike. The rows therefore keep double quotes escaped in their
    // source text.
    void entities()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(valueOf("<dc:title>" + text + "</dc:title>", "dc:title"), decoded);
        QCOMPARE(valueOf("<d photoshop:City=\"" + text + "\"/>", "photoshop:City"), decoded);
    }

    void keywords()
    {
        // Of the seven items three remain. " barn " is trimmed and kept, since it differs from
        // "Barn" in case; the second "Barn" is an exact duplicate; the empty and the blank item
        // are dropped; "second" stands in another dc:subject, and only the first one counts.
        const QString xmp =
            "<dc:subject><rdf:Bag><rdf:li>Barn</rdf:li><rdf:li> barn </rdf:li><rdf:li>Barn</rdf:li>"
            "<rdf:li/><rdf:li>Rock &amp; Roll</rdf:li><rdf:li>  </rdf:li></rdf:Bag></dc:subject>"
            "<dc:subject><rdf:Bag><rdf:li>second</rdf:li></rdf:Bag></dc:subject>";
        QCOMPARE(thumbs::xmpKeywords(xmp), (QStringList{"Barn", "barn", "Rock & Roll"}));
        // Another prefix for the same namespaces, CDATA; a malformed packet
        // gives none.
        QCOMPARE(thumbs::xmpKeywords("<s:subject xmlns:s=\"http://purl.org/dc/elements/1.1/\" "
                                     "xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><r:Bag>"
                                     "<r:li>one</r:li><r:li><![CDATA[<two>]]></r:li></r:Bag></s:subject>"),
                 (QStringList{"one", "<two>"}));
        // The item is never closed, so the list is empty although "one" stands before the error:
        // no partial result is handed out.
        QVERIFY(thumbs::xmpKeywords("<dc:subject><rdf:Bag><rdf:li>one</rdf:Bag></dc:subject>").isEmpty());
    }

    // Each row gives two readings of one field: the value as a single text with items joined by ",
    // ", and the separate items. The two differ on purpose for attributes, empty items and nested
    // tags.
    void fieldValues_data()
    {
        QTest::addColumn<QString>("xmp");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("alt")
            << "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>"
            << "dc:title"
            << "T" << QStringList{"T"};
        QTest::newRow("seq")
            << "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>"
            << "dc:creator"
            << "Ann, Bo" << QStringList{"Ann", "Bo"};
        // An attribute fills the single value but counts as no list, unlike plain element text
        // further down, which gives a list of one.
        QTest::newRow("attribute") << "<rdf:Description photoshop:City=\"Paris\"/>"
                                   << "photoshop:City"
                                   << "Paris" << QStringList{};
        QTest::newRow("apostrophes") << "<d\n photoshop:City='Rome'/>"
                                     << "photoshop:City"
                                     << "Rome" << QStringList{};
        // "dc:title" is the beginning of "dc:titles", so this fails if names are compared by
        // prefix and not as a whole.
        QTest::newRow("longer name not taken") << "<dc:titles>no</dc:titles>"
                                               << "dc:title"
                                               << "" << QStringList{};
        // The joined value keeps the place of the empty item, hence the two commas, while the list
        // leaves it out.
        QTest::newRow("empty item dropped in list")
            << "<p:P><rdf:Bag><rdf:li>Ann</rdf:li><rdf:li></rdf:li><rdf:li>Bo</rdf:li></rdf:Bag></p:P>"
            << "p:P"
            << "Ann, , Bo" << QStringList{"Ann", "Bo"};
        QTest::newRow("plain text") << "<p:P> Ann </p:P>"
                                    << "p:P"
                                    << "Ann" << QStringList{"Ann"};
        // The text inside nested tags still counts as the value, but since no rdf:li is there the
        // list stays empty.
        QTest::newRow("tags without items") << "<p:P><b>x</b></p:P>"
                                            << "p:P"
                                            << "x" << QStringList{};
        // Read as a pattern, "a.b" would match "aXb" too; the dot has to be taken literally.
        QTest::newRow("regex characters in name") << "<a.b>x</a.b><aXb>y</aXb>"
                                                  << "a.b"
                                                  << "x" << QStringList{"x"};
        QTest::newRow("another prefix")
            << "<r xmlns:d=\"http://purl.org/dc/elements/1.1/\"><d:creator><rdf:Seq><rdf:li>Ann</rdf:li>"
               "</rdf:Seq></d:creator></r>"
            << "dc:creator"
            << "Ann" << QStringList{"Ann"};
        QTest::newRow("another prefix, attribute")
            << "<r xmlns:ps=\"http://ns.adobe.com/photoshop/1.0/\" ps:City=\"Oslo\"/>"
            << "photoshop:City"
            << "Oslo" << QStringList{};
        // The reverse of the rows above: a declaration in the packet overrides the usual meaning
        // of the prefix, so this dc:title belongs to another namespace and is not found.
        QTest::newRow("usual prefix, other namespace")
            << "<r xmlns:dc=\"urn:other\"><dc:title>no</dc:title></r>"
            << "dc:title"
            << "" << QStringList{};
        QTest::newRow("CDATA and entities")
            << "<p:P><rdf:Bag><rdf:li><![CDATA[a < b]]></rdf:li><rdf:li>R &amp; R</rdf:li></rdf:Bag></p:P>"
            << "p:P"
            << "a < b, R & R" << QStringList{"a < b", "R & R"};
        QTest::newRow("malformed") << "<p:P>Ann</p:Q>"
                                   << "p:P"
                                   << "" << QStringList{};
    }
    // Both readings come from one parsed tree, so neither may depend on the other having run
    // first.
    void fieldValues()
    {
        QFETCH(QString, xmp);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QStringList, list);
        const XmpTree tree(xmp.toUtf8());
        QCOMPARE(library::xmpValue(tree, name), value);
        QCOMPARE(library::xmpList(tree, name), list);
    }

    void gpsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("degrees");
        // 52 + 30.5 / 60 = 52.508333.
        QTest::newRow("minutes N") << "52,30.5N" << true << 52.508333;
        // 33 + 51 / 60 + 24.5 / 3600 = 33.856806, made negative by the S.
        QTest::newRow("seconds S") << "33,51,24.5S" << true << -33.856806;
        QTest::newRow("lower w") << " 80,48.378w " << true << -80.8063;
        QTest::newRow("number") << "-33.8568" << true << -33.8568;
        // The direction letter is accepted only at the end. The degrees of a refused row are a
        // placeholder that is not compared.
        QTest::newRow("letter first") << "N52.5" << false << 0.0;
        QTest::newRow("empty") << "  " << false << 0.0;
    }
    void gpsText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, degrees);
        double value = 0;
        QCOMPARE(library::parseGpsCoordinate(text, value), ok);
        // The expected degrees are rounded to a few decimals, so they are compared within 1e-5
        // degree, about a metre on the ground.
        if (ok)
            QVERIFY2(std::abs(value - degrees) < 1e-5, qPrintable(QString::number(value, 'f', 7)));
    }

    // A rating ends up between -1 and 5, with 0 for none. "found" is true as soon as a rating or a
    // label entry could be read, even when the rating stays 0.
    void ratingsAndLabels_data()
    {
        QTest::addColumn<QByteArray>("xmp");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("rating");
        QTest::addColumn<QString>("label");
        QTest::newRow("rejected") << QByteArray("<d xmp:Rating=\"-1\"/>") << true << -1 << "";
        QTest::newRow("below") << QByteArray("<d xmp:Rating='-3'/>") << true << -1 << "";
        QTest::newRow("above") << QByteArray("<d xmp:Rating = \"7\"/>") << true << 5 << "";
        // Twenty digits do not fit a 64-bit integer, yet the number must clamp to 5 like any other
        // large one and not count as unreadable.
        QTest::newRow("huge") << QByteArray("<d xmp:Rating=\"99999999999999999999\"/>") << true << 5 << "";
        // The attribute wins although the element comes earlier in the packet.
        QTest::newRow("attribute first")
            << QByteArray("<r><xmp:Rating>2</xmp:Rating><d xmp:Rating=\"4\"/></r>") << true << 4 << "";
        QTest::newRow("element") << QByteArray("<r><xmp:Rating> 2 </xmp:Rating></r>") << true << 2 << "";
        // A fraction is neither rounded nor cut to 2: it counts as no rating at all.
        QTest::newRow("fraction") << QByteArray("<d xmp:Rating=\"2.5\"/>") << false << 0 << "";
        QTest::newRow("another prefix")
            << QByteArray("<d xmlns:a=\"http://ns.adobe.com/xap/1.0/\" a:Rating=\"2\" a:Label=\"Blue\"/>")
            << true << 2 << "Blue";
        QTest::newRow("usual prefix, other namespace")
            << QByteArray("<d xmlns:xmp=\"urn:other\" xmp:Rating=\"2\"/>") << false << 0 << "";
        QTest::newRow("malformed") << QByteArray("<d xmp:Rating=\"3\">") << false << 0 << "";
        // "&#101;" is the letter e, so decoding and trimming together give "Red".
        QTest::newRow("label trimmed") << QByteArray("<d xmp:Label=\" R&#101;d \"/>") << true << 0 << "Red";
        QTest::newRow("label element")
            << QByteArray("<xmp:Label><![CDATA[Approved]]></xmp:Label>") << true << 0 << "Approved";
        QTest::newRow("darktable") << QByteArray("<darktable:colorlabels>\n <rdf:Seq>\n <rdf:li>2</rdf:li>"
                                                 "<rdf:li>0</rdf:li></rdf:Seq></darktable:colorlabels>")
                                   << true << 0 << "Green";
        // An index without a label name still counts as found, but leaves the label empty.
        QTest::newRow("darktable other")
            << QByteArray(
                   "<darktable:colorlabels><rdf:Seq><rdf:li>7</rdf:li></rdf:Seq></darktable:colorlabels>")
            << true << 0 << "";
        QTest::newRow("nothing") << QByteArray("<x/>") << false << 0 << "";
    }
    // The value starts at its defaults, and the rows that find nothing expect rating 0 and an
    // empty label, so a failed parse must not leave half a result behind.
    void ratingsAndLabels()
    {
        QFETCH(QByteArray, xmp);
        QFETCH(bool, found);
        QFETCH(int, rating);
        QFETCH(QString, label);
        RatingLabel value;
        QCOMPARE(parseRatingAndLabel(xmp, value), found);
        QCOMPARE(value.rating, rating);
        QCOMPARE(value.label, label);
    }

    void ratingSidecarWalkAndStamp()
    {
        const QString d = fresh("ratings");
        writeFile(d + "/a.cr2", "not a raw");
        // The sidecar named after the full file name holds no rating, so the search has to go on
        // to a.xmp, which gives the 3.
        writeFile(d + "/a.cr2.xmp", meta("><dc:title>t</dc:title>"));
        writeFile(d + "/a.xmp", meta(" xmp:Rating=\"3\">"));
        QCOMPARE(readRatingAndLabel(d + "/a.cr2").rating, 3);

        // A JPEG never reads base.xmp, but its time still counts in the stamp.
        writeFile(d + "/b.jpg", "\xFF\xD8");
        writeFile(d + "/b.xmp", meta(" xmp:Rating=\"5\">"));
        QCOMPARE(readRatingAndLabel(d + "/b.jpg").rating, 0);

        // A new sidecar with a later time is seen without any forget.
        writeFile(d + "/c.nef", "x");
        // This read comes before the sidecar exists, so the 4 below also shows that an earlier
        // answer of 0 does not stick.
        QCOMPARE(readRatingAndLabel(d + "/c.nef").rating, 0);
        writeFile(d + "/c.nef.xmp", meta(" xmp:Rating=\"4\">"));
        QFile later(d + "/c.nef.xmp");
        QVERIFY(later.open(QIODevice::ReadWrite));
        // Two writes in quick succession can get the same time on a coarse file system. Setting it
        // 60 seconds ahead makes the change certain to show.
        QVERIFY(
            later.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        later.close();
        QCOMPARE(readRatingAndLabel(d + "/c.nef").rating, 4);
        // Label names are matched without regard to case, and an empty label has a grey of its
        // own.
        QCOMPARE(labelColor("rEd"), QColor(224, 72, 64));
        QCOMPARE(labelColor(""), QColor(150, 150, 150));
    }
};

QTEST_MAIN(XmpTest)
#include "tst_xmp.moc"
