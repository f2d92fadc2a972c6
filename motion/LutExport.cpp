/*
 * Bakes a film look into a colour lattice and writes it out as a .cube table. renderLutLattice
 * lays the lattice points out as a flat picture in linear light, sends it through the film
 * renderer like a photograph, and encodes the result for the display. writeCubeLut turns the
 * lattice into text in the same point order, and saveCubeLut puts that text on disk. The renderer
 * keeps the input picture between bakes, so a change of recipe alone does not rebuild it.
 */
#include "motion/LutExport.h"

#include "film/BuildFilmSetup.h"
#include "motion/VideoColour.h"
#include "platform/WorkerPool.h"

#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Drops the bytes of non-ASCII characters, so UTF-8 "café" becomes "caf". The cast is needed
// because a signed char would make those bytes negative and let them pass the test.
QByteArray asciiOnly(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text)
        if ((unsigned char)c < 0x80)
            out.append(c);
    return out;
}

float unitClamp(float v)
{
    // NaN counts as "at or below 0".
    return v > 1.0f ? 1.0f : v > 0.0f ? v : 0.0f;
}

} // namespace

LookRenderer::LookRenderer(std::unique_ptr<compute::Executor> executor, FilmPack &pack)
    : m_renderer(std::make_unique<FilmRenderer>(std::move(executor))), m_pack(pack)
{
    m_renderer->allowResume = true;
}

LookRenderer::LookRenderer(QRhi *rhi, FilmPack &pack)
    : m_renderer(std::make_unique<FilmRenderer>(rhi, 0)), m_pack(pack)
{
    m_renderer->allowResume = true;
}

// Leaves only what maps one colour to another. Automatic adjustments would measure the lattice
// picture instead of a scene, and diffusion, halation, grain, masks and geometry depend on
// position or neighbours, which mean nothing between lattice points. The recipe is taken by value,
// so the caller's stays as it was.
Recipe lutRecipe(Recipe r)
{
    r.autoExposure = false;
    r.autoDensity = false;
    r.autoGrade = false;
    r.couplersDiffusion = 0;
    r.halationEnabled = false;
    r.grainEnabled = false;
    r.effects.reset();
    r.masks.clear();
    r.frameGeometry = FrameGeometry{};
    r.geometryActive = false;
    r.outputColorSpace = "sRGB";
    return r;
}

void renderLutLattice(LookRenderer &lr, LutLattice &lattice, const Recipe &recipe, unsigned size,
                      int inputType, int displayEncoding)
{
    // Two points is the least that works, since the input steps are divided by n - 1.
    if (size < 2 || size > 256)
        throw std::runtime_error("a lookup table needs between 2 and 256 points per axis");
    const Recipe r = lutRecipe(recipe);
    const int n = int(size);
    if (!lr.m_uploaded || lr.m_uploadedSize != n || lr.m_uploadedType != inputType) {
        // The log curve applies to each channel alone, so n values serve the whole lattice. With
        // 33 points, entry 16 is the linear value of code 16 / 32 = 0.5.
        std::vector<double> curve(size);
        for (int i = 0; i < n; ++i)
            curve[std::size_t(i)] = video::logToLinear(inputType, double(i) / double(n - 1));
        const std::optional<Matrix3Of<double>> matrix = video::logGamutMatrix(inputType);
        std::vector<float> picture(std::size_t(n) * n * n * 4, 1.0f);
        std::size_t p = 0;
        // Red runs fastest, then green, then blue, which is also the order of rows in a .cube
        // file. The picture is n * n wide and n high: with 33 points, r = 1, g = 2, b = 3 lands in
        // row 3, column 2 * 33 + 1 = 67. Alpha keeps the fill value of 1.
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int rr = 0; rr < n; ++rr, p += 4) {
                    video::Rgb v{curve[std::size_t(rr)], curve[std::size_t(g)], curve[std::size_t(b)]};
                    // The gamut matrix mixes channels, so it has to follow the conversion to
                    // linear light.
                    if (matrix)
                        v = *matrix * v;
                    picture[p] = float(v[0]);
                    picture[p + 1] = float(v[1]);
                    picture[p + 2] = float(v[2]);
                }
        // Cleared before the upload so that an exception there cannot leave a half-replaced
        // picture marked as reusable.
        lr.m_uploaded = false;
        lr.m_renderer->setPicture(picture.data(), n * n, n, 0);
        lr.m_uploadedSize = n;
        lr.m_uploadedType = inputType;
        lr.m_uploaded = true;
    }
    const PreparedLook look = buildFilmSetup(lr.m_pack, r, float(r.exposureEV), n * n, n);
    lr.m_renderer->prepare(look.setup);
    unset::Buffer<float> floats;
    lr.m_renderer->run(nullptr, &floats, nullptr);
    const std::size_t points = std::size_t(n) * n * n;
    if (floats.size() != points * 4)
        throw std::runtime_error("the engine produced no pixels for the lattice");
    // A power per value, most of the bake outside the graph: on the workers.
    std::vector<float> colours(points * 3);
    // Each piece writes only its own points, so the workers need no lock. The renderer's fourth
    // value is dropped.
    workers::forPieces(int(points), 4 * workers::poolSize(), 0, [&](int first, int last) {
        for (std::size_t i = std::size_t(first); i < std::size_t(last); ++i)
            for (std::size_t j = 0; j < 3; ++j)
                colours[3 * i + j] = float(video::displayEncode(displayEncoding, double(floats[4 * i + j])));
    });
    // The caller's lattice is changed only once all the work has succeeded; an exception before
    // this leaves it untouched.
    lattice.size = n;
    lattice.inputType = inputType;
    lattice.display = displayEncoding;
    lattice.colours = std::move(colours);
}

QByteArray writeCubeLut(const LutLattice &lattice, const QByteArray &title, const QList<QByteArray> &comments,
                        bool domainLines)
{
    // Quotes are removed from the title because they would end the quoted string early.
    QByteArray text = "TITLE \"" + asciiOnly(title).replace('"', QByteArray()) + "\"\n";
    QList<QByteArray> lines = comments;
    lines.append("Input: " + QByteArray::fromStdString(video::logDescription(lattice.inputType)));
    lines.append("Output: " + QByteArray::fromStdString(video::displayDescription(lattice.display)));
    for (const QByteArray &line : lines)
        text += "# " + asciiOnly(line) + "\n";
    text += "LUT_3D_SIZE " + QByteArray::number(lattice.size) + "\n";
    if (domainLines)
        text += "DOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
    const std::size_t n = std::size_t(std::max(lattice.size, 0));
    // Takes the smaller of the declared and stored counts, so a lattice with too few colours is
    // not read past its end.
    const std::size_t points = std::min(n * n * n, lattice.colours.size() / 3);
    // A value takes 8 characters and a separator, so a point fills 27 bytes. The 30 reserved also
    // leave room for the terminator snprintf adds, which the next value overwrites.
    QByteArray rows(qsizetype(points * 30), Qt::Uninitialized);
    char *out = rows.data();
    for (std::size_t i = 0; i < points; ++i) {
        const float *c = lattice.colours.data() + 3 * i;
        // Plain '.' whatever the locale: values are in 0..1, formatted by hand.
        for (int k = 0; k < 3; ++k) {
            // Rounding to whole millionths before splitting makes carries come out right:
            // 0.9999997 becomes 1000000 and prints as 1.000000.
            const long micro = std::lround(double(unitClamp(c[k])) * 1000000.0);
            out +=
                std::snprintf(out, 12, "%ld.%06ld%c", micro / 1000000, micro % 1000000, k < 2 ? ' ' : '\n');
        }
    }
    rows.truncate(qsizetype(out - rows.data()));
    return text + rows;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
// leaves an existing table as it was.
void saveCubeLut(const QString &path, const QByteArray &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    // The final flush is checked here: commit() would drop its error and
    // put a cut-short table in place.
    if (file.write(text) != text.size() || !file.flush() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}
