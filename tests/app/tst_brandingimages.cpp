// The program's own pictures are read without Qt trying every image plugin
// of the system on them: loading those plugins took a good part of a start.

#include "app/BrandingImages.h"

#include <QFile>
#include <QImageReader>
#include <QTest>

namespace {

bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

class TestBrandingImages : public QObject {
    Q_OBJECT

private slots:
    void readWithoutImagePlugins();
};

void TestBrandingImages::readWithoutImagePlugins()
{
    const QStringList resources{QStringLiteral(":/branding/halvex.png"),
                                QStringLiteral(":/branding/leader-canister.png"),
                                QStringLiteral(":/branding/leader-strip.png")};
    QVERIFY(!imagePluginLoaded());
    QList<QImage> images;
    for (const QString &resource : resources)
        images.append(readBrandingPng(resource));
    QCOMPARE(productPicture(), images.front());
    QVERIFY(!imagePluginLoaded());

    // Read whole, as Qt reads them left to guess (which loads the plugins:
    // the check above sees them where there are any).
    for (qsizetype i = 0; i < resources.size(); ++i) {
        QVERIFY2(!images[i].isNull(), qPrintable(resources[i]));
        QCOMPARE(images[i], QImage(resources[i]));
    }
    if (QImageReader::supportedImageFormats().size() > 8)
        QVERIFY(imagePluginLoaded());
}

QTEST_MAIN(TestBrandingImages)
#include "tst_brandingimages.moc"
