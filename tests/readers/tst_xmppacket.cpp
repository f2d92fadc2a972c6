// The XMP packet: sidecar order, the packet wrapper, removal of other
// developers' settings (in linear time), the embedded packet in TIFF tags and
// by byte scan. The library's parser reads the packets back.
#include "library/IsolatedFolders.h"
#include "library/PictureInfo.h"
#include "library/RatingLabel.h"
#include "library/XmpFields.h"
#include "library/XmpTree.h"
#include "readers/XmpPacket.h"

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

class XmpPacketTest : public QObject {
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
};

QTEST_MAIN(XmpPacketTest)
#include "tst_xmppacket.moc"
