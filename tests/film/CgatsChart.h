#pragma once
// The measured ColorChecker as Debian's argyll-ref ships it, read from its
// CGATS file: the colour tests and the stock report compare against it.

#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace cgats {

inline const char *const kColorCheckerFile = "/usr/share/color/argyll/ref/ColorChecker.cie";

// One data row: the sample's id and its three values (Lab under D50 here).
struct Row {
    QString id;
    std::array<double, 3> values{};
};

// The rows of the file's data block that hold an id and three numbers
// (SAMPLE_ID LAB_L LAB_A LAB_B); empty when the file cannot be read.
inline std::vector<Row> readRows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    std::vector<Row> rows;
    bool inData = false;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line == QLatin1String("BEGIN_DATA"))
            inData = true;
        else if (line == QLatin1String("END_DATA"))
            break;
        else if (inData) {
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.size() == 4)
                rows.push_back({f[0], {f[1].toDouble(), f[2].toDouble(), f[3].toDouble()}});
        }
    }
    return rows;
}

} // namespace cgats
