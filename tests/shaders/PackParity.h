#pragma once
// What the parity tables of the negative's, the grain's and the prints'
// kernels share: the device and the shipped pack they take their blocks and
// tables from, their seeded pictures with broken pixels up front, and the one
// check every case goes through.

#include "KernelParity.h"
#include "film/FilmPack.h"
#include "film/FilmTestData.h"
#include "platform/ComputeDevice.h"

#include <QTest>

#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace parity {

using Rgb = std::array<float, 3>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

inline std::size_t floatsOf(QSize size)
{
    return std::size_t(size.width()) * std::size_t(size.height()) * 4;
}

// Values in [low, high) with alpha 1; the first pixels' colours are `first`
// (broken values a kernel guards against).
inline std::vector<float> values(QSize size, unsigned seed, float low, float high,
                                 const std::vector<Rgb> &first = {})
{
    std::vector<float> v = ramp(floatsOf(size), seed, low, high);
    for (std::size_t i = 3; i < v.size(); i += 4)
        v[i] = 1.0f;
    for (std::size_t p = 0; p < first.size() && p * 4 < v.size(); ++p)
        std::copy(first[p].begin(), first[p].end(), v.begin() + std::ptrdiff_t(p * 4));
    return v;
}

// An output image filled with a value no kernel writes, so a pixel left
// unwritten shows.
inline Binding blankOutput(int slot, PixelFormat format, QSize size)
{
    return image(slot, {format, size, std::vector<float>(floatsOf(size), 7.0f)});
}

// The device and the pack, opened once per test program.
class PackFixture {
protected:
    compute::RhiPtr rhi;
    std::unique_ptr<FilmPack> pack;

    void open()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
        pack = std::make_unique<FilmPack>(filmtest::shippedPacks());
    }
    void close()
    {
        pack.reset();
        rhi.reset();
    }

    // The body on every vector width it is built for that this processor
    // runs agrees with the GLSL kernel within abs + rel * |value|, and gives
    // the same bits in 1, 3 and 7 row bands (a render is the same on any
    // number of workers). Returns what the body wrote.
    Outputs check(const Case &c, float abs, float rel)
    {
        QString why;
        if (c.bindings.empty()) {
            QTest::qFail("the case has no bindings", __FILE__, __LINE__);
            return {};
        }
        if (!bothRoadsAgree(rhi.get(), c, abs, rel, &why)) {
            QTest::qFail(qPrintable(why), __FILE__, __LINE__);
            return {};
        }
        return runOnCpu(c);
    }
};

} // namespace parity
