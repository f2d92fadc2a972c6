// The one opener of LibRaw: a file it reads comes back open, one it cannot
// read comes back null, and one it must not see is refused, with its path,
// before LibRaw reads a byte of it; the loader's checks only when the caller
// goes on to unpack.
#include "raw/DngWriter.h"
#include "raw/libraw/LibRawOpen.h"
#include "raw/tiff/LibRawChecks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

class TestLibRawOpen : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    std::string write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return QFile::encodeName(path).toStdString();
    }

private slots:
    void opensWhatLibRawReads()
    {
        const std::string path = write("whole.dng", DngFixture::bayer(64, 48, "RGGB").bytes());
        const LibRawFile raw = openLibRaw(path, true);
        QVERIFY(raw);
        QCOMPARE(int(raw->imgdata.sizes.raw_width), 64);
        QCOMPARE(int(raw->imgdata.sizes.raw_height), 48);
        QCOMPARE(QString(raw->imgdata.idata.model), QString("Testcam 1"));
        QCOMPARE(raw->unpack(), int(LIBRAW_SUCCESS));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("unpacks");
        QTest::addColumn<QString>("outcome"); // "open", "null" or the reason thrown

        const QByteArray whole = DngFixture::bayer(64, 48, "RGGB").bytes();
        // The directories come last: a file cut short loses them.
        const QByteArray cut = whole.left(whole.size() - 64);
        // The picture's strip said to run a MiB past the end, its directories whole.
        QByteArray overlong = whole;
        const QByteArray stripCount("\x17\x01\x04\x00\x01\x00\x00\x00", 8);
        const qsizetype entry = overlong.indexOf(stripCount);
        QVERIFY(entry > 0);
        overlong.replace(entry + 8, 4, QByteArray("\0\0\x10\0", 4));
        QByteArray farDirectory("II*\0\0\0\1\0", 8);
        farDirectory += QByteArray(64, '\0');
        QTest::newRow("not a picture") << QByteArray("plain text, no RAW in it") << false << "null";
        QTest::newRow("directory past the end") << farDirectory << false << "damaged";
        QTest::newRow("cut short") << cut << false << QString(kEndsBeforeItsPicture);
        QTest::newRow("strip past the end, tags only") << overlong << false << "open";
        QTest::newRow("strip past the end, to unpack") << overlong << true << QString(kEndsBeforeItsPicture);
    }
    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, unpacks);
        QFETCH(QString, outcome);
        const std::string path = write(QString(QTest::currentDataTag()).replace(' ', '_'), bytes);
        try {
            const LibRawFile raw = openLibRaw(path, unpacks);
            QCOMPARE(raw ? QString("open") : QString("null"), outcome);
        } catch (const std::runtime_error &error) {
            const QString message = QString::fromStdString(error.what());
            QVERIFY2(message.startsWith(QString::fromStdString(path) + ": "), qPrintable(message));
            if (outcome != "damaged")
                QCOMPARE(message.mid(int(path.size()) + 2), outcome);
            QVERIFY2(outcome != "open" && outcome != "null", qPrintable(message));
        }
    }

    // The decode's form: a blank LibRaw whose handlers are set before the
    // open, and whose state starts zeroed.
    void blankLibRawOpensLater()
    {
        const std::string path = write("later.dng", DngFixture::bayer(32, 32, "BGGR").bytes());
        const LibRawFile raw = makeLibRaw();
        QCOMPARE(raw->imgdata.sizes.raw_width, ushort(0));
        QCOMPARE(openWithLibRaw(*raw, path), int(LIBRAW_SUCCESS));
        QCOMPARE(int(raw->imgdata.sizes.raw_width), 32);
    }
};

QTEST_MAIN(TestLibRawOpen)
#include "tst_librawopen.moc"
