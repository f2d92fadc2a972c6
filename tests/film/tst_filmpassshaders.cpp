// The baked film-pass kernels against the binding layouts the renderer
// records: binding points of each kind, uniform block sizes and the storage
// image format of each build, read from the shaders' own reflection.
#include "shaders/graph/QRhiExecutor.h"

#include <QFile>
#include <QtTest>

#include <map>
#include <optional>
#include <set>

namespace {

// Gathers the binding points into a set, so the order in which reflection lists the images does
// not matter when they are compared with a row or with the other build.
std::set<int> storageImageBindings(const compute::KernelLayout &layout)
{
    std::set<int> bindings;
    for (const compute::DeclaredImage &image : layout.storageImages)
        bindings.insert(image.binding);
    return bindings;
}

// The format of the kernel's first storage image, none without one.
std::optional<compute::PixelFormat> firstImageFormat(const compute::KernelLayout &layout)
{
    // front() on an empty vector is undefined, so the empty case is answered first. An image whose
    // format is unset gives the same empty result, and an empty optional never equals a format, so
    // either case fails the comparisons below.
    return layout.storageImages.empty() ? std::nullopt : layout.storageImages.front().format;
}

} // namespace

using IntSet = QList<int>;
using UniformMap = QMap<int, int>;

// One data-driven test with a row for each kernel: a failed check ends that row and the remaining
// kernels are still tested.
class FilmPassShadersTest : public QObject {
    Q_OBJECT
private slots:
    void layoutsMatch_data();
    void layoutsMatch();
};

// Values are streamed in the order the columns are added. In the uniforms column the key is the
// binding point and the value the block's size in bytes: {2, 48} is a block of 48 bytes at binding
// 2. Within a row no binding number is used twice, whatever the kind.
void FilmPassShadersTest::layoutsMatch_data()
{
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<IntSet>("sampled");
    QTest::addColumn<IntSet>("images");
    QTest::addColumn<IntSet>("buffers");
    QTest::addColumn<UniformMap>("uniforms");
    QTest::addColumn<bool>("halfBuild"); // also baked for RGBA16F work textures

    QTest::newRow("effects_bloom_select")
        << "effects_bloom_select" << IntSet{0} << IntSet{1} << IntSet{} << UniformMap{{2, 48}} << true;
    QTest::newRow("effects_blur") << "effects_blur" << IntSet{0} << IntSet{1} << IntSet{2}
                                  << UniformMap{{3, 16}} << true;
    QTest::newRow("effects_reduce") << "effects_reduce" << IntSet{0} << IntSet{1} << IntSet{}
                                    << UniformMap{{2, 16}} << true;
    QTest::newRow("effects_expand") << "effects_expand" << IntSet{0} << IntSet{1} << IntSet{}
                                    << UniformMap{{2, 16}} << true;
    QTest::newRow("effects_bloom_composite")
        << "effects_bloom_composite" << IntSet{0, 1} << IntSet{2} << IntSet{} << UniformMap{{3, 48}} << true;
    QTest::newRow("effects_mix") << "effects_mix" << IntSet{0, 1} << IntSet{2} << IntSet{}
                                 << UniformMap{{3, 48}} << true;
    QTest::newRow("effects_glow_select")
        << "effects_glow_select" << IntSet{0} << IntSet{1} << IntSet{} << UniformMap{{2, 48}} << true;
    QTest::newRow("effects_halation_select")
        << "effects_halation_select" << IntSet{0} << IntSet{1} << IntSet{} << UniformMap{{2, 48}} << true;
    // The false at the end is checked too: the row fails if an _f16 build of this kernel turns up.
    QTest::newRow("effects_light_combine") << "effects_light_combine" << IntSet{0, 1, 2, 3} << IntSet{4}
                                           << IntSet{} << UniformMap{{5, 48}} << false;
    QTest::newRow("scatter_mix") << "scatter_mix" << IntSet{0, 1, 2} << IntSet{3} << IntSet{}
                                 << UniformMap{{4, 32}} << true;
    QTest::newRow("accumulate_scaled")
        << "accumulate_scaled" << IntSet{0} << IntSet{1} << IntSet{} << UniformMap{{2, 32}} << true;
    QTest::newRow("halation_add") << "halation_add" << IntSet{0, 1} << IntSet{2} << IntSet{}
                                  << UniformMap{{3, 32}} << true;
    // An empty map demands that the kernel declares no uniform block at all.
    QTest::newRow("film_log") << "film_log" << IntSet{0} << IntSet{1} << IntSet{} << UniformMap{} << true;
    QTest::newRow("film_develop") << "film_develop" << IntSet{0} << IntSet{1} << IntSet{2}
                                  << UniformMap{{3, 64}} << true;
    QTest::newRow("couplers_amount") << "couplers_amount" << IntSet{0} << IntSet{1} << IntSet{}
                                     << UniformMap{{2, 48}, {3, 64}} << true;
    // Binding numbers need not be grouped by kind: the written image at 2 lies between the sampled
    // ones at 1 and 3, and the uniform block at 5 between the two buffers.
    QTest::newRow("film_develop_couplers") << "film_develop_couplers" << IntSet{0, 1, 3} << IntSet{2}
                                           << IntSet{4, 6} << UniformMap{{5, 64}} << true;
    QTest::newRow("digital_print") << "digital_print" << IntSet{0, 2} << IntSet{1} << IntSet{}
                                   << UniformMap{{3, 1168}, {4, 48}} << false;
}

void FilmPassShadersTest::layoutsMatch()
{
    QFETCH(QString, kernel);
    QFETCH(IntSet, sampled);
    QFETCH(IntSet, images);
    QFETCH(IntSet, buffers);
    // The alias is needed here: the comma in QMap<int, int> would split the macro's arguments.
    QFETCH(UniformMap, uniforms);
    QFETCH(bool, halfBuild);
    // Looks for the baked file first, so that a kernel missing from the resources is reported by
    // name.
    QVERIFY2(QFile::exists(QStringLiteral(":/shaders/%1.comp.qsb").arg(kernel)), qPrintable(kernel));

    const compute::KernelLayout layout = compute::kernelLayout(kernel.toUtf8());
    QVERIFY(layout.found);
    // Whole sets are compared, so an undeclared binding fails as surely as a missing one.
    QVERIFY(layout.sampledImages == std::set<int>(sampled.begin(), sampled.end()));
    QVERIFY(storageImageBindings(layout) == std::set<int>(images.begin(), images.end()));
    QVERIFY(layout.storageBuffers == std::set<int>(buffers.begin(), buffers.end()));
    // Equality of the maps covers binding points and sizes together: a block of the right size at
    // the wrong binding fails.
    QVERIFY(layout.uniformBlocks == uniforms.toStdMap());
    QVERIFY(firstImageFormat(layout) == compute::PixelFormat::RGBA32F);

    // The half-float build goes by the same name with a suffix: film_log becomes film_log_f16.
    const QString half = kernel + QStringLiteral("_f16");
    // Compares both ways: a promised build must exist and an unpromised one must not.
    QCOMPARE(QFile::exists(QStringLiteral(":/shaders/%1.comp.qsb").arg(half)), halfBuild);
    if (halfBuild) {
        const compute::KernelLayout halfLayout = compute::kernelLayout(half.toUtf8());
        QVERIFY(firstImageFormat(halfLayout) == compute::PixelFormat::RGBA16F);
        // The full build has just been matched to the row, so agreeing with it ties the half build
        // to the row's uniform blocks and storage bindings as well; the image format is what may
        // differ.
        QVERIFY(halfLayout.uniformBlocks == layout.uniformBlocks);
        QVERIFY(storageImageBindings(halfLayout) == storageImageBindings(layout));
    }
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(FilmPassShadersTest)
#include "tst_filmpassshaders.moc"
