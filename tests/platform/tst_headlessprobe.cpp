// Without a display (the offscreen screen of a batch job) the preview size
// is the smallest whatever the GPU class, and asking it loads no GPU driver:
// Mesa's drivers stay loaded once opened, the software one with its compiler.
#include "platform/GpuClass.h"

#include <QFile>
#include <QGuiApplication>
#include <QtTest>

class HeadlessProbeTest : public QObject {
    Q_OBJECT
private slots:
    void previewSizeLoadsNoDriver();
};

void HeadlessProbeTest::previewSizeLoadsNoDriver()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QCOMPARE(defaultPreviewSize(), 1024);
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY2(!mapped.contains("libvulkan_"), "a Vulkan driver was loaded");
    QVERIFY2(!mapped.contains("libLLVM"), "the software driver's compiler was loaded");
}

QTEST_MAIN(HeadlessProbeTest)
#include "tst_headlessprobe.moc"
