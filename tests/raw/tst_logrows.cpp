// A row's logarithms, a vector at a time, give the bits of std::log for
// every float a sweep of the whole positive range lands on, for the values
// outside the positive normals (zeros, subnormals, negatives, infinities,
// NaN) in any place of a vector, and for rows whose length leaves a tail.

#include "raw/LogRows.h"

#include <QtTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The first value whose bits differ from std::log's, as text; empty when none.
QString firstDifference(const std::vector<float> &in)
{
    std::vector<float> got = in;
    logrows::logInPlace(got.data(), int(got.size()));
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float want = std::log(in[i]);
        if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want) &&
            !(std::isnan(got[i]) && std::isnan(want)))
            return QStringLiteral("log of %1 (bits %2) at %3: %4, want %5")
                .arg(double(in[i]), 0, 'g', 9)
                .arg(std::bit_cast<std::uint32_t>(in[i]), 8, 16, QLatin1Char('0'))
                .arg(i)
                .arg(double(got[i]), 0, 'g', 9)
                .arg(double(want), 0, 'g', 9);
    }
    return {};
}

} // namespace

class LogRowsTest : public QObject {
    Q_OBJECT
private slots:
    void sweepOfPositiveFloats()
    {
        // Every 11th bit pattern from the smallest normal to the largest
        // float, and every one around 1 (where the result is smallest).
        std::vector<float> row;
        row.reserve(1 << 20);
        const auto flush = [&] {
            const QString difference = firstDifference(row);
            row.clear();
            return difference;
        };
        for (std::uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 11) {
            row.push_back(std::bit_cast<float>(bits));
            if (row.size() == row.capacity())
                if (const QString d = flush(); !d.isEmpty())
                    QFAIL(qPrintable(d));
        }
        for (std::uint32_t bits = 0x3f700000u; bits < 0x3f880000u; ++bits)
            row.push_back(std::bit_cast<float>(bits));
        if (const QString d = flush(); !d.isEmpty())
            QFAIL(qPrintable(d));
    }

    void valuesOutsideThePositiveNormals()
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float odd[] = {0.0f,
                             -0.0f,
                             -1.0f,
                             std::numeric_limits<float>::denorm_min(),
                             1e-40f,
                             inf,
                             -inf,
                             std::numeric_limits<float>::quiet_NaN(),
                             1.0f,
                             std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::max()};
        // Each odd value in every place of a vector, among ordinary ones, in
        // rows of every length up to three vectors (the tails included).
        for (const float value : odd)
            for (int length = 1; length <= 12; ++length)
                for (int at = 0; at < length; ++at) {
                    std::vector<float> row(static_cast<std::size_t>(length));
                    for (int i = 0; i < length; ++i)
                        row[std::size_t(i)] = 0.37f * float(i + 1);
                    row[std::size_t(at)] = value;
                    if (const QString d = firstDifference(row); !d.isEmpty())
                        QFAIL(qPrintable(d));
                }
    }
};

QTEST_GUILESS_MAIN(LogRowsTest)
#include "tst_logrows.moc"
