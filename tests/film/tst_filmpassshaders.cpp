// The baked film-pass kernels against the binding layouts the renderer
// records: binding points of each kind, uniform block sizes and the storage
// image format of each build, read from the shaders' own reflection.
#include <QFile>
#include <QtGui/private/qshader_p.h>
#include <QtTest>

#include <map>
#include <set>

namespace {

struct Layout {
    std::set<int> sampled;
    std::set<int> images;
    std::set<int> buffers;
    std::map<int, int> uniforms; // binding -> bytes
};

Layout reflected(const QString &kernel)
{
    QFile file(QStringLiteral(":/shaders/%1.comp.qsb").arg(kernel));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QShaderDescription d = QShader::fromSerialized(file.readAll()).description();
    Layout layout;
    for (const auto &v : d.combinedImageSamplers())
        layout.sampled.insert(v.binding);
    for (const auto &v : d.storageImages())
        layout.images.insert(v.binding);
    for (const auto &b : d.storageBlocks())
        layout.buffers.insert(b.binding);
    for (const auto &b : d.uniformBlocks())
        layout.uniforms[b.binding] = b.size;
    return layout;
}

QShaderDescription::ImageFormat imageFormat(const QString &kernel)
{
    QFile file(QStringLiteral(":/shaders/%1.comp.qsb").arg(kernel));
    if (!file.open(QIODevice::ReadOnly))
        return QShaderDescription::ImageFormatUnknown;
    const auto images = QShader::fromSerialized(file.readAll()).description().storageImages();
    return images.isEmpty() ? QShaderDescription::ImageFormatUnknown : images.first().imageFormat;
}

} // namespace

using IntSet = QList<int>;
using UniformMap = QMap<int, int>;

class FilmPassShadersTest : public QObject {
    Q_OBJECT
private slots:
    void layoutsMatch_data();
    void layoutsMatch();
};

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
    QTest::newRow("effects_bloom_composite")
        << "effects_bloom_composite" << IntSet{0, 1} << IntSet{2} << IntSet{} << UniformMap{{3, 48}} << true;
    QTest::newRow("effects_mix") << "effects_mix" << IntSet{0, 1} << IntSet{2} << IntSet{}
                                 << UniformMap{{3, 48}} << true;
    QTest::newRow("effects_glow_select")
        << "effects_glow_select" << IntSet{0} << IntSet{1} << IntSet{} << UniformMap{{2, 48}} << true;
    QTest::newRow("effects_halation_select")
        << "effects_halation_select" << IntSet{0} << IntSet{1} << IntSet{} << UniformMap{{2, 48}} << true;
    QTest::newRow("effects_light_combine") << "effects_light_combine" << IntSet{0, 1, 2, 3} << IntSet{4}
                                           << IntSet{} << UniformMap{{5, 48}} << false;
    QTest::newRow("scatter_mix") << "scatter_mix" << IntSet{0, 1, 2} << IntSet{3} << IntSet{}
                                 << UniformMap{{4, 32}} << true;
    QTest::newRow("accumulate_scaled")
        << "accumulate_scaled" << IntSet{0} << IntSet{1} << IntSet{} << UniformMap{{2, 32}} << true;
    QTest::newRow("halation_add") << "halation_add" << IntSet{0, 1} << IntSet{2} << IntSet{}
                                  << UniformMap{{3, 32}} << true;
    QTest::newRow("film_log") << "film_log" << IntSet{0} << IntSet{1} << IntSet{} << UniformMap{} << true;
    QTest::newRow("film_develop") << "film_develop" << IntSet{0} << IntSet{1} << IntSet{2}
                                  << UniformMap{{3, 64}} << true;
    QTest::newRow("couplers_amount") << "couplers_amount" << IntSet{0} << IntSet{1} << IntSet{}
                                     << UniformMap{{2, 48}, {3, 64}} << true;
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
    QFETCH(UniformMap, uniforms);
    QFETCH(bool, halfBuild);
    QVERIFY2(QFile::exists(QStringLiteral(":/shaders/%1.comp.qsb").arg(kernel)), qPrintable(kernel));

    const Layout layout = reflected(kernel);
    QVERIFY(layout.sampled == std::set<int>(sampled.begin(), sampled.end()));
    QVERIFY(layout.images == std::set<int>(images.begin(), images.end()));
    QVERIFY(layout.buffers == std::set<int>(buffers.begin(), buffers.end()));
    QVERIFY(layout.uniforms == uniforms.toStdMap());
    QCOMPARE(imageFormat(kernel), QShaderDescription::ImageFormatRgba32f);

    const QString half = kernel + QStringLiteral("_f16");
    QCOMPARE(QFile::exists(QStringLiteral(":/shaders/%1.comp.qsb").arg(half)), halfBuild);
    if (halfBuild) {
        QCOMPARE(imageFormat(half), QShaderDescription::ImageFormatRgba16f);
        const Layout halfLayout = reflected(half);
        QVERIFY(halfLayout.uniforms == layout.uniforms);
        QVERIFY(halfLayout.images == layout.images);
    }
}

QTEST_MAIN(FilmPassShadersTest)
#include "tst_filmpassshaders.moc"
