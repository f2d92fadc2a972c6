// The GPU class: which adapter counts, where the memory thresholds fall, how
// the override and the screen bend the preview size, and the words for it.
#include "platform/GpuClass.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using gpuclass::Device;
using gpuclass::DeviceKind;
using gpuclass::kGiB;
using DeviceList = std::vector<Device>;
// Lets a test table column hold a DeviceList, which addColumn and QFETCH pass through QVariant. It
// has to stand at file scope, ahead of the first use.
Q_DECLARE_METATYPE(DeviceList)

class GpuClassTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tier_data();
    void tier();
    void adapterChoice_data();
    void adapterChoice();
    void previewSize_data();
    void previewSize();
    void description_data();
    void description();
    void softwareRendererOnThisMachine();
};

// The variables have to be set before the first Vulkan call in the process, because the loader
// reads them when it looks for drivers. Both names are set since older loaders know just
// VK_ICD_FILENAMES and newer ones prefer VK_DRIVER_FILES.
void GpuClassTest::initTestCase()
{
    // Keep the machine test to Mesa's software device even where a GPU exists.
    const QStringList manifests =
        QDir(QStringLiteral("/usr/share/vulkan/icd.d")).entryList({QStringLiteral("lvp_icd*.json")});
    QVERIFY2(!manifests.isEmpty(), "Mesa's lavapipe driver (mesa-vulkan-drivers) is missing");
    const QByteArray path = "/usr/share/vulkan/icd.d/" + manifests.first().toUtf8();
    qputenv("VK_ICD_FILENAMES", path);
    qputenv("VK_DRIVER_FILES", path);
    qunsetenv("HALVEX_GPU_TIER");
}

// Without an override, a named adapter is class 1 below 1 GiB, class 2 from 1 GiB and class 3 from
// 4 GiB; without a name it is class 0. The rows sit on both sides of each threshold.
void GpuClassTest::tier_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("memory");
    QTest::addColumn<bool>("noAdapter");
    QTest::addColumn<QByteArray>("override");
    QTest::addColumn<int>("expected");

    const QString card = QStringLiteral("Card");
    QTest::newRow("one byte under 1 GiB") << card << kGiB - 1 << false << QByteArray() << 1;
    QTest::newRow("exactly 1 GiB") << card << kGiB << false << QByteArray() << 2;
    // Written out as a number, not through kGiB, so this row and the next also pin the value of
    // the constant: 4 * 1073741824 - 1.
    QTest::newRow("one byte under 4 GiB") << card << quint64(4294967295ull) << false << QByteArray() << 2;
    QTest::newRow("exactly 4 GiB") << card << 4 * kGiB << false << QByteArray() << 3;
    QTest::newRow("hardware without own memory") << card << quint64(0) << false << QByteArray() << 1;
    QTest::newRow("listed to the end in vain") << QString() << quint64(0) << true << QByteArray() << 0;
    QTest::newRow("probe could not look") << QString() << quint64(0) << false << QByteArray() << 0;
    // A recognised override decides by itself, whatever the probe found, and its case does not
    // matter.
    QTest::newRow("HIGH without an adapter") << QString() << quint64(0) << true << QByteArray("HIGH") << 3;
    QTest::newRow("Software over a big card") << card << 8 * kGiB << false << QByteArray("Software") << 0;
    QTest::newRow("integrated") << card << 8 * kGiB << false << QByteArray("integrated") << 1;
    QTest::newRow("mId") << QString() << quint64(0) << true << QByteArray("mId") << 2;
    // An unknown word falls back to the memory rule, so 8 GiB still gives class 3 here.
    QTest::newRow("ultra is ignored") << card << 8 * kGiB << false << QByteArray("ultra") << 3;
    QTest::newRow("empty value is ignored") << card << kGiB / 2 << false << QByteArray("") << 1;
}

void GpuClassTest::tier()
{
    QFETCH(QString, name);
    QFETCH(quint64, memory);
    QFETCH(bool, noAdapter);
    QFETCH(QByteArray, override);
    QFETCH(int, expected);
    QCOMPARE(gpuclass::tierFor({name, memory, noAdapter}, override), expected);
}

void GpuClassTest::adapterChoice_data()
{
    QTest::addColumn<bool>("listed");
    QTest::addColumn<DeviceList>("devices");
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("memory");
    QTest::addColumn<bool>("noAdapter");
    QTest::addColumn<int>("tier");

    // Its 32 GiB local heap would make class 3 by size, so the rows with this device show that the
    // kind is checked before the memory.
    const Device lavapipe{
        QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"), DeviceKind::Cpu, {{32 * kGiB, true}}};
    // The expected figure is 16 GiB: not the 32 GiB heap, which is not local, and not the sum with
    // the small 256 MiB local heap.
    const Device discrete{QStringLiteral("Radeon RX 6800"),
                          DeviceKind::DiscreteGpu,
                          {{16 * kGiB, true}, {32 * kGiB, false}, {256ull << 20, true}}};
    const Device integrated{QStringLiteral("Intel UHD 770"), DeviceKind::IntegratedGpu, {{24 * kGiB, true}}};
    const Device smallCard{
        QStringLiteral("GT 710"), DeviceKind::DiscreteGpu, {{2 * kGiB, true}, {8 * kGiB, false}}};
    const Device noLocalHeap{QStringLiteral("Odd card"), DeviceKind::DiscreteGpu, {{8 * kGiB, false}}};
    const Device virtualGpu{QStringLiteral("Virtio-GPU Venus"), DeviceKind::VirtualGpu, {{16 * kGiB, true}}};

    // No list and an empty list both end in class 0 but differ in noAdapter, which is true just
    // when the listing worked and held no hardware adapter.
    QTest::newRow("no list at all") << false << DeviceList{} << QString() << quint64(0) << false << 0;
    QTest::newRow("empty list") << true << DeviceList{} << QString() << quint64(0) << true << 0;
    QTest::newRow("software renderer only")
        << true << DeviceList{lavapipe} << QString() << quint64(0) << true << 0;
    QTest::newRow("software renderer skipped, largest local heap")
        << true << DeviceList{lavapipe, discrete} << discrete.name << 16 * kGiB << false << 3;
    QTest::newRow("first hardware adapter wins")
        << true << DeviceList{smallCard, discrete} << smallCard.name << 2 * kGiB << false << 2;
    // The 24 GiB heap is flagged local but is shared system memory, so it is reported as 0 and the
    // class stays 1. The discrete card behind it is not considered, because the first hardware
    // adapter wins.
    QTest::newRow("integrated shares system memory")
        << true << DeviceList{integrated, discrete} << integrated.name << quint64(0) << false << 1;
    QTest::newRow("card without local heap")
        << true << DeviceList{noLocalHeap} << noLocalHeap.name << quint64(0) << false << 1;
    QTest::newRow("virtual GPU") << true << DeviceList{virtualGpu} << virtualGpu.name << quint64(0) << false
                                 << 1;
}

void GpuClassTest::adapterChoice()
{
    QFETCH(bool, listed);
    QFETCH(DeviceList, devices);
    QFETCH(QString, name);
    QFETCH(quint64, memory);
    QFETCH(bool, noAdapter);
    QFETCH(int, tier);

    const gpuclass::ProbeResult result =
        gpuclass::pickAdapter(listed ? std::optional<DeviceList>(devices) : std::nullopt);
    QCOMPARE(result.adapterName, name);
    QCOMPARE(result.dedicatedMemory, memory);
    QCOMPARE(result.noAdapter, noAdapter);
    // The empty override leaves the choice to the probe result, which ties the adapter picked here
    // to the class rules tested above.
    QCOMPARE(gpuclass::tierFor(result, QByteArray()), tier);
}

// Each class has its own size: 1024, 1536, 2048 or 2560. The screen's long side in device pixels,
// rounded up to the next of these sizes, can lower it but not raise it. For example, 1920 rounds
// up to 2048, which cuts class 3 from 2560 and leaves class 1 at 1536.
void GpuClassTest::previewSize_data()
{
    QTest::addColumn<int>("tier");
    QTest::addColumn<QSize>("screen"); // invalid: no screen
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("expected");

    QTest::newRow("no screen, class 0") << 0 << QSize() << 1.0 << 1024;
    QTest::newRow("no screen, class 1") << 1 << QSize() << 1.0 << 1536;
    QTest::newRow("no screen, class 2") << 2 << QSize() << 1.0 << 2048;
    QTest::newRow("no screen, class 3") << 3 << QSize() << 1.0 << 2560;
    QTest::newRow("class 3 above 2560 device pixels") << 3 << QSize(3840, 2160) << 1.0 << 2560;
    // 2560 * 1.5 is 3840 device pixels, above the largest size, so the class value stands.
    QTest::newRow("2560x1440 at 1.5 sets no cap") << 3 << QSize(2560, 1440) << 1.5 << 2560;
    QTest::newRow("2560 exactly caps at 2560") << 3 << QSize(2560, 1440) << 1.0 << 2560;
    QTest::newRow("1920x1080 caps at 2048") << 3 << QSize(1920, 1080) << 1.0 << 2048;
    QTest::newRow("portrait 1080x1920 caps at 2048") << 3 << QSize(1080, 1920) << 1.0 << 2048;
    QTest::newRow("1366x768 caps class 3 at 1536") << 3 << QSize(1366, 768) << 1.0 << 1536;
    // 1366 * 1.25 is 1707.5, which becomes 1708. That is past 1536, so the cap is 2048.
    QTest::newRow("1366x768 at 1.25 rounds to 1708") << 3 << QSize(1366, 768) << 1.25 << 2048;
    QTest::newRow("1024 exactly caps at 1024") << 2 << QSize(1024, 768) << 1.0 << 1024;
    QTest::newRow("cap above the class changes nothing") << 1 << QSize(1920, 1080) << 1.0 << 1536;
}

void GpuClassTest::previewSize()
{
    QFETCH(int, tier);
    QFETCH(QSize, screen);
    QFETCH(qreal, ratio);
    QFETCH(int, expected);
    // A long side of 0 stands for no screen and sets no cap.
    const int longSide = screen.isValid() ? gpuclass::deviceLongSide(screen, ratio) : 0;
    QCOMPARE(gpuclass::previewSizeFor(tier, longSide), expected);
}

// Memory is rounded to the nearest whole GiB and printed as GB. Classes 0 and 1 have fixed words
// without a figure.
void GpuClassTest::description_data()
{
    QTest::addColumn<int>("tier");
    QTest::addColumn<quint64>("memory");
    QTest::addColumn<QString>("expected");

    QTest::newRow("software") << 0 << quint64(0) << QStringLiteral("no graphics card the app can use");
    QTest::newRow("integrated") << 1 << quint64(0) << QStringLiteral("integrated graphics");
    QTest::newRow("8 GiB") << 3 << 8 * kGiB << QStringLiteral("a 8 GB graphics card");
    QTest::newRow("11 GiB keeps the article") << 3 << 11 * kGiB << QStringLiteral("a 11 GB graphics card");
    QTest::newRow("11.5 GiB rounds up")
        << 3 << 11 * kGiB + kGiB / 2 << QStringLiteral("a 12 GB graphics card");
    QTest::newRow("just under 1.5 GiB rounds down")
        << 2 << kGiB + kGiB / 2 - 1 << QStringLiteral("a 1 GB graphics card");
    QTest::newRow("forced mid, memory unknown") << 2 << quint64(0) << QStringLiteral("a graphics card");
    // 256 MiB is a quarter of a GiB and rounds to 0, so the figure is left out just as when the
    // memory is unknown.
    QTest::newRow("forced high, tiny memory")
        << 3 << quint64(256ull << 20) << QStringLiteral("a graphics card");
}

void GpuClassTest::description()
{
    QFETCH(int, tier);
    QFETCH(quint64, memory);
    QFETCH(QString, expected);
    QCOMPARE(gpuclass::describeTier(tier, memory), expected);
}

// Runs the real probe where the tests above feed in made-up devices. It relies on initTestCase
// having limited Vulkan to the software driver; on a machine with a GPU the class would otherwise
// depend on the hardware.
void GpuClassTest::softwareRendererOnThisMachine()
{
    const std::optional<DeviceList> devices = gpuclass::listDevices();
    QVERIFY2(devices.has_value(), "Vulkan could not list the devices");
    QVERIFY(std::any_of(devices->begin(), devices->end(), [](const Device &d) {
        return d.kind == DeviceKind::Cpu && d.name.startsWith(QLatin1String("llvmpipe"));
    }));

    QCOMPARE(gpuTier(), 0);
    QCOMPARE(defaultPreviewSize(), 1024);
    QCOMPARE(gpuDescription(), QStringLiteral("no graphics card the app can use"));
    QVERIFY(gpuclass::probeResult().noAdapter);
    QVERIFY(gpuclass::probeResult().adapterName.isEmpty());

    // Forced high on this machine: no figure, and the small offscreen screen caps the size.
    qputenv("HALVEX_GPU_TIER", "High");
    // The class follows the variable although the adapter was already probed above, so the
    // override has to be read again on each call and not stored with the probe result.
    QCOMPARE(gpuTier(), 3);
    QCOMPARE(gpuDescription(), QStringLiteral("a graphics card"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // A precondition for the next comparison: class 3 alone would give 2560, and a long side of at
    // most 1024 is what brings it down to 1024.
    QVERIFY(gpuclass::deviceLongSide(screen->size(), screen->devicePixelRatio()) <= 1024);
    QCOMPARE(defaultPreviewSize(), 1024);
    qunsetenv("HALVEX_GPU_TIER");
    QCOMPARE(gpuTier(), 0);
}

QTEST_MAIN(GpuClassTest)
#include "tst_gpuclass.moc"
