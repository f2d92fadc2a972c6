// XMP: sidecar order, the packet wrapper, removal of other developers'
// settings (in linear time), the embedded packet in TIFF tags and by byte
// scan; the parsed packet's field values by namespace, entities and CDATA,
// malformed packets, keywords, ratings and labels.
#include "IsolatedFolders.h"
#include "library/PictureInfo.h"
#include "library/RatingLabel.h"
#include "library/XmpFields.h"
#include "library/XmpTree.h"
#include "library/readers/XmpPacket.h"

#include "TestFiles.h"
#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace xmp;

using testfiles::writeFile;
namespace {

QByteArray meta(const QByteArray &inner)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\"" + inner +
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A one-directory TIFF whose only entry is tag 700 holding the bytes.
QByteArray tiffWithXmp(const QByteArray &xmpBytes, bool little)
{
    QByteArray t(8 + 2 + 12 + 4, '\0');
    char *p = t.data();
    const auto put16 = [&](int at, quint16 v) {
        little ? qToLittleEndian(v, p + at) : qToBigEndian(v, p + at);
    };
    const auto put32 = [&](int at, quint32 v) {
        little ? qToLittleEndian(v, p + at) : qToBigEndian(v, p + at);
    };
    memcpy(p, little ? "II*\0" : "MM\0*", 4);
    put32(4, 8);
    put16(8, 1);
    put16(10, 700);
    put16(12, 1); // BYTE
    put32(14, quint32(xmpBytes.size()));
    put32(18, quint32(t.size()));
    return t + xmpBytes;
}

QString valueOf(const QString &xmp, const QString &name)
{
    return library::xmpValue(XmpTree(xmp.toUtf8()), name);
}

QByteArray bodyOf(const QByteArray &packet)
{
    return packet.mid(54, packet.size() - 54 - 20);
}

} // namespace

class XmpTest : public QObject {
    Q_OBJECT
    IsolatedFolders folders_;
    QString dir_;

    QString fresh(const QString &name)
    {
        const QString folder = folders_.path() + "/" + name;
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void packetWrapperAndCut()
    {
        const QString d = fresh("wrap");
        writeFile(d + "/a.cr2.xmp",
                  "<?xpacket begin=\"\"?>  padding " + meta(">") + "  \n<?xpacket end=\"w\"?>");
        const QByteArray packet = readXmpPacket(d + "/a.cr2");
        QVERIFY(packet.startsWith("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"));
        QVERIFY(packet.endsWith("\n<?xpacket end=\"w\"?>"));
        QCOMPARE(QByteArray("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n").size(),
                 54);
        QCOMPARE(bodyOf(packet), meta(">"));
        // No XMP at all: empty, not a wrapper around nothing.
        writeFile(d + "/plain.jpg", "\xFF\xD8 nothing here");
        QVERIFY(readXmpPacket(d + "/plain.jpg").isEmpty());
        QVERIFY(readXmpPacket(d + "/missing.cr2").isEmpty());
    }

    void sidecarOrder_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QStringList>("sidecars"); // written with their own name as title
        QTest::addColumn<QString>("expected");     // whose packet is read; "" for none
        QTest::newRow("path.xmp first")
            << "a.cr2" << QStringList{"a.cr2.xmp", "a.xmp", "a.cr2.XMP"} << "a.cr2.xmp";
        QTest::newRow("base.xmp for RAW") << "a.cr2" << QStringList{"a.xmp", "a.XMP"} << "a.xmp";
        QTest::newRow("path.XMP before base.XMP")
            << "a.cr2" << QStringList{"a.cr2.XMP", "a.XMP"} << "a.cr2.XMP";
        QTest::newRow("JPEG ignores base.xmp") << "b.jpg" << QStringList{"b.xmp"} << "";
        QTest::newRow("upper JPEG suffix") << "b.JPG" << QStringList{"b.xmp"} << "";
        QTest::newRow("JPEG path.xmp") << "b.jpg" << QStringList{"b.jpg.xmp", "b.xmp"} << "b.jpg.xmp";
    }
    void sidecarOrder()
    {
        QFETCH(QString, picture);
        QFETCH(QStringList, sidecars);
        QFETCH(QString, expected);
        const QString d = fresh(QString("order-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        for (const QString &name : sidecars)
            writeFile(d + "/" + name, meta("><dc:title>" + name.toUtf8() + "</dc:title>"));
        const QString body = QString::fromUtf8(readXmpPacket(d + "/" + picture));
        QCOMPARE(valueOf(body, "dc:title"), expected);
    }

    void emptySidecarFallsToEmbedded()
    {
        const QString d = fresh("empty-sidecar");
        writeFile(d + "/a.cr2.xmp", "");
        writeFile(d + "/a.xmp", meta("><dc:title>base</dc:title>"));
        writeFile(d + "/a.cr2", tiffWithXmp(meta("><dc:title>inside</dc:title>"), true));
        QCOMPARE(valueOf(QString::fromUtf8(readXmpPacket(d + "/a.cr2")), "dc:title"), QString("inside"));
    }

    // A FIFO named like a sidecar would block the open for ever: it is passed
    // over like a sidecar that does not open, and the next one is read. The
    // rating reader walks the same names.
    void fifoSidecarIsPassedOver()
    {
        const QString d = fresh("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(d + "/a.cr2.xmp").constData(), 0600), 0);
        writeFile(d + "/a.xmp", meta(" xmp:Rating=\"4\"><dc:title>base</dc:title>"));
        writeFile(d + "/a.cr2", "not a picture");
        QCOMPARE(valueOf(QString::fromUtf8(readXmpPacket(d + "/a.cr2")), "dc:title"), QString("base"));
        QCOMPARE(readRatingAndLabel(d + "/a.cr2").rating, 4);
    }

    void foreignSettingsRemoved()
    {
        const QString text = QString::fromUtf8(
            "<x:xmpmeta><rdf:Description xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
            "xmlns:darktable=\"http://darktable.sf.net/\" crs:Exposure2012=\"+0.5\" xmp:Rating=\"3\" "
            "darktable:xmp_version='5'><crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li></rdf:Seq>"
            "</crs:ToneCurvePV2012><darktable:history/><dc:title>Kept</dc:title></rdf:Description></"
            "x:xmpmeta>");
        const QString out = stripForeignSettings(text);
        QCOMPARE(
            out,
            QString("<x:xmpmeta><rdf:Description xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                    "xmlns:darktable=\"http://darktable.sf.net/\" xmp:Rating=\"3\">"
                    "<dc:title>Kept</dc:title></rdf:Description></x:xmpmeta>"));
        // Unclosed elements and attributes stay as they are.
        QCOMPARE(stripForeignSettings("<crs:A>open <crs:B x=\"1\" crs:C=\"unclosed"),
                 QString("<crs:A>open <crs:B x=\"1\" crs:C=\"unclosed"));
        // Nested foreign elements go with the outer one.
        QCOMPARE(stripForeignSettings("a<crs:A><crs:B/><crs:A></crs:A>b"), QString("ab"));
    }

    // Hundreds of thousands of foreign start tags that all end at one far
    // '>': each start tag's end is found once, not searched for from every
    // opening. The first one takes the whole run when the far tag is empty,
    // and nothing goes when no tag ends it.
    void foreignStartTagsSharingOneEnd()
    {
        const QString head = "<x:xmpmeta><rdf:Description>";
        const QString tail = "<dc:title>Kept</dc:title></rdf:Description></x:xmpmeta>";
        QString openings;
        while (openings.size() < 3 * 1024 * 1024)
            openings += "<crs:Tone <darktable:h ";
        QCOMPARE(stripForeignSettings(head + openings + "x/>" + tail), head + tail);
        const QString unended = head + openings + "x>" + tail;
        QCOMPARE(stripForeignSettings(unended), unended);
    }

    // Sidecars built to make a backtracking pattern or a recursive reader
    // costly: a hundred thousand unclosed foreign elements, keyword items and
    // values, and elements nested a hundred thousand deep. They must finish
    // (the test time-out is the bound) and keep their text.
    void hostileSidecarsFinish()
    {
        QByteArray unclosed;
        while (unclosed.size() < 4 * 1024 * 1024 - 64)
            unclosed += "<crs:Tone> <darktable:h x> ";
        const QString d = fresh("hostile");
        writeFile(d + "/a.cr2.xmp", unclosed);
        const QByteArray packet = readXmpPacket(d + "/a.cr2");
        QCOMPARE(bodyOf(packet).size(), unclosed.size());

        QByteArray keywords = "<dc:subject>";
        while (keywords.size() < 2 * 1024 * 1024)
            keywords += "<rdf:li>k";
        keywords += "</dc:subject>";
        QVERIFY(thumbs::xmpKeywords(QString::fromUtf8(keywords)).isEmpty());
        QByteArray values;
        while (values.size() < 2 * 1024 * 1024)
            values += "<dc:title> x dc:title=\"";
        QVERIFY(valueOf(QString::fromUtf8(values), "dc:title").isEmpty());
        QByteArray deep;
        for (int i = 0; i < 100000; ++i)
            deep += "<dc:title>";
        deep += "x";
        for (int i = 0; i < 100000; ++i)
            deep += "</dc:title>";
        const XmpTree tree(deep);
        QVERIFY(tree.isValid());
        QCOMPARE(library::xmpValue(tree, u"dc:title"), QString("x"));
        QCOMPARE(tree.textOnlyElements(u"dc:title"), QStringList{"x"});
    }

    void sidecarReadIsBounded()
    {
        const QString d = fresh("big");
        QByteArray big = "junk before <x:xmpmeta>";
        big += QByteArray(5 * 1024 * 1024, ' ');
        big += "</x:xmpmeta>";
        writeFile(d + "/a.cr2.xmp", big);
        // The closing tag lies beyond 4 MiB: the whole first 4 MiB is the body.
        QCOMPARE(bodyOf(readXmpPacket(d + "/a.cr2")), big.left(4 * 1024 * 1024));
    }

    void embeddedXmp()
    {
        const QString d = fresh("embedded");
        const QByteArray wrapped = "<?xpacket begin?>   " + meta(">") + "     <?xpacket end?>";
        for (bool little : {true, false}) {
            const QString dng = d + (little ? "/ii.dng" : "/mm.dng");
            writeFile(dng, tiffWithXmp(wrapped, little));
            QCOMPARE(readEmbeddedXmp(dng), wrapped);
            QCOMPARE(bodyOf(readXmpPacket(dng)), meta(">"));
        }
        writeFile(d + "/rdf.tif", tiffWithXmp("<rdf:RDF>bare</rdf:RDF>", true));
        QCOMPARE(readEmbeddedXmp(d + "/rdf.tif"), QByteArray("<rdf:RDF>bare</rdf:RDF>"));

        writeFile(d + "/scan.jpg", QByteArray(20, 'j') + meta(">") + "tail");
        QCOMPARE(readEmbeddedXmp(d + "/scan.jpg"), meta(">"));
        writeFile(d + "/open.jpg", QByteArray(20, 'j') + "<x:xmpmeta" + QByteArray(100000, 'z'));
        QCOMPARE(readEmbeddedXmp(d + "/open.jpg").size(), 65548);
        writeFile(d + "/late.raf", QByteArray(9 * 1024 * 1024, 'r') + meta(">"));
        QVERIFY(readEmbeddedXmp(d + "/late.raf").isEmpty());
        writeFile(d + "/short.cr2", "II*");
        QVERIFY(readEmbeddedXmp(d + "/short.cr2").isEmpty());
        // A tag count far beyond the file: short reads, no large allocation.
        QByteArray lying = tiffWithXmp("x", true);
        qToLittleEndian<quint32>(0xFFFFFFF0u, lying.data() + 14);
        writeFile(d + "/lying.dng", lying);
        QVERIFY(readEmbeddedXmp(d + "/lying.dng").isEmpty());
    }

    // Element text and attribute values, as the parser decodes them.
    void entities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("single pass") << "&amp;lt;"
                                     << "&lt;";
        QTest::newRow("five") << "&lt;&gt;&quot;&apos;&amp;"
                              << "<>\"'&";
        QTest::newRow("numeric") << "caf&#233; &#x1F600;" << QString::fromUtf8("café 😀");
        QTest::newRow("unknown entity kept") << "&bogus; x"
                                             << "&bogus; x";
    }
    void entities()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(valueOf("<dc:title>" + text + "</dc:title>", "dc:title"), decoded);
        QCOMPARE(valueOf("<d photoshop:City=\"" + text + "\"/>", "photoshop:City"), decoded);
    }

    void keywords()
    {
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
        QVERIFY(thumbs::xmpKeywords("<dc:subject><rdf:Bag><rdf:li>one</rdf:Bag></dc:subject>").isEmpty());
    }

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
        QTest::newRow("attribute") << "<rdf:Description photoshop:City=\"Paris\"/>"
                                   << "photoshop:City"
                                   << "Paris" << QStringList{};
        QTest::newRow("apostrophes") << "<d\n photoshop:City='Rome'/>"
                                     << "photoshop:City"
                                     << "Rome" << QStringList{};
        QTest::newRow("longer name not taken") << "<dc:titles>no</dc:titles>"
                                               << "dc:title"
                                               << "" << QStringList{};
        QTest::newRow("empty item dropped in list")
            << "<p:P><rdf:Bag><rdf:li>Ann</rdf:li><rdf:li></rdf:li><rdf:li>Bo</rdf:li></rdf:Bag></p:P>"
            << "p:P"
            << "Ann, , Bo" << QStringList{"Ann", "Bo"};
        QTest::newRow("plain text") << "<p:P> Ann </p:P>"
                                    << "p:P"
                                    << "Ann" << QStringList{"Ann"};
        QTest::newRow("tags without items") << "<p:P><b>x</b></p:P>"
                                            << "p:P"
                                            << "x" << QStringList{};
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
        QTest::newRow("minutes N") << "52,30.5N" << true << 52.508333;
        QTest::newRow("seconds S") << "33,51,24.5S" << true << -33.856806;
        QTest::newRow("lower w") << " 80,48.378w " << true << -80.8063;
        QTest::newRow("number") << "-33.8568" << true << -33.8568;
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
        if (ok)
            QVERIFY2(std::abs(value - degrees) < 1e-5, qPrintable(QString::number(value, 'f', 7)));
    }

    void ratingsAndLabels_data()
    {
        QTest::addColumn<QByteArray>("xmp");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("rating");
        QTest::addColumn<QString>("label");
        QTest::newRow("rejected") << QByteArray("<d xmp:Rating=\"-1\"/>") << true << -1 << "";
        QTest::newRow("below") << QByteArray("<d xmp:Rating='-3'/>") << true << -1 << "";
        QTest::newRow("above") << QByteArray("<d xmp:Rating = \"7\"/>") << true << 5 << "";
        QTest::newRow("huge") << QByteArray("<d xmp:Rating=\"99999999999999999999\"/>") << true << 5 << "";
        QTest::newRow("attribute first")
            << QByteArray("<r><xmp:Rating>2</xmp:Rating><d xmp:Rating=\"4\"/></r>") << true << 4 << "";
        QTest::newRow("element") << QByteArray("<r><xmp:Rating> 2 </xmp:Rating></r>") << true << 2 << "";
        QTest::newRow("fraction") << QByteArray("<d xmp:Rating=\"2.5\"/>") << false << 0 << "";
        QTest::newRow("another prefix")
            << QByteArray("<d xmlns:a=\"http://ns.adobe.com/xap/1.0/\" a:Rating=\"2\" a:Label=\"Blue\"/>")
            << true << 2 << "Blue";
        QTest::newRow("usual prefix, other namespace")
            << QByteArray("<d xmlns:xmp=\"urn:other\" xmp:Rating=\"2\"/>") << false << 0 << "";
        QTest::newRow("malformed") << QByteArray("<d xmp:Rating=\"3\">") << false << 0 << "";
        QTest::newRow("label trimmed") << QByteArray("<d xmp:Label=\" R&#101;d \"/>") << true << 0 << "Red";
        QTest::newRow("label element")
            << QByteArray("<xmp:Label><![CDATA[Approved]]></xmp:Label>") << true << 0 << "Approved";
        QTest::newRow("darktable") << QByteArray("<darktable:colorlabels>\n <rdf:Seq>\n <rdf:li>2</rdf:li>"
                                                 "<rdf:li>0</rdf:li></rdf:Seq></darktable:colorlabels>")
                                   << true << 0 << "Green";
        QTest::newRow("darktable other")
            << QByteArray(
                   "<darktable:colorlabels><rdf:Seq><rdf:li>7</rdf:li></rdf:Seq></darktable:colorlabels>")
            << true << 0 << "";
        QTest::newRow("nothing") << QByteArray("<x/>") << false << 0 << "";
    }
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
        writeFile(d + "/a.cr2.xmp", meta("><dc:title>t</dc:title>"));
        writeFile(d + "/a.xmp", meta(" xmp:Rating=\"3\">"));
        QCOMPARE(readRatingAndLabel(d + "/a.cr2").rating, 3);

        // A JPEG never reads base.xmp, but its time still counts in the stamp.
        writeFile(d + "/b.jpg", "\xFF\xD8");
        writeFile(d + "/b.xmp", meta(" xmp:Rating=\"5\">"));
        QCOMPARE(readRatingAndLabel(d + "/b.jpg").rating, 0);

        // A new sidecar with a later time is seen without any forget.
        writeFile(d + "/c.nef", "x");
        QCOMPARE(readRatingAndLabel(d + "/c.nef").rating, 0);
        writeFile(d + "/c.nef.xmp", meta(" xmp:Rating=\"4\">"));
        QFile later(d + "/c.nef.xmp");
        QVERIFY(later.open(QIODevice::ReadWrite));
        QVERIFY(
            later.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        later.close();
        QCOMPARE(readRatingAndLabel(d + "/c.nef").rating, 4);
        QCOMPARE(labelColor("rEd"), QColor(224, 72, 64));
        QCOMPARE(labelColor(""), QColor(150, 150, 150));
    }
};

QTEST_MAIN(XmpTest)
#include "tst_xmp.moc"
