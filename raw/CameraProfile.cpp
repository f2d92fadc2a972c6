#include "raw/CameraProfile.h"

#include "tiff/TiffValues.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kProfileName = 50936;
constexpr uint16_t kIlluminant1 = 50778, kIlluminant2 = 50779;
constexpr uint16_t kHueSatDims = 50937, kHueSatData1 = 50938, kHueSatData2 = 50939, kHueSatEncoding = 51107;
constexpr uint16_t kLookDims = 50981, kLookData = 50982, kLookEncoding = 51108;
constexpr uint16_t kForward1 = 50964, kForward2 = 50965;
constexpr uint16_t kBaselineOffset = 51109;
// A hue/saturation table larger than this many entries is not a real profile.
constexpr int64_t kMaxMapEntries = 1 << 22;

double temperatureOfIlluminant(const std::vector<double> &values)
{
    static const int kelvin[25] = {0,    5500, 4150, 2856, 5500, 0,    0,    0, 0,
                                   5500, 5500, 0,    4150, 4150, 4150, 4150, 0, 2856,
                                   4874, 6774, 5503, 6504, 7504, 5003, 3200};
    if (values.empty())
        return 0.0;
    const double code = values.front();
    return code >= 1 && code <= 24 ? kelvin[int(code)] : 0.0;
}

QFileInfoList sortedEntries(const QString &folder, bool files)
{
    QDir dir(folder);
    if (files)
        return dir.entryInfoList({"*.dcp"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    return dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

HueSatMap readHueSatMap(const DcpFile &file, uint16_t dimsTag, uint16_t dataTag, uint16_t encodingTag)
{
    HueSatMap map;
    const std::vector<double> dims = file.values(dimsTag);
    if (dims.size() < 3)
        return map;
    // Dimensions are bounded before they multiply, so no product overflows.
    auto dim = [](double v) { return int64_t(std::clamp(v, -1.0, double(kMaxMapEntries))); };
    const int64_t hues = dim(dims[0]);
    const int64_t sats = dim(dims[1]);
    const int64_t vals = std::max<int64_t>(1, dim(dims[2]) < 2 ? 1 : dim(dims[2]));
    if (hues <= 0 || sats < 2)
        return map;
    const int64_t entries = hues * sats * vals;
    if (entries > kMaxMapEntries)
        return map;
    const std::vector<double> data = file.values(dataTag);
    if (data.empty() || int64_t(data.size()) != entries * 3)
        return map;
    map.hueDivisions = int(hues);
    map.saturationDivisions = int(sats);
    map.valueDivisions = int(vals);
    const std::vector<double> encoding = file.values(encodingTag);
    map.srgbValues = !encoding.empty() && encoding.front() == 1.0;
    map.table.assign(data.begin(), data.end());
    return map;
}

Matrix3 matrixOfValues(const std::vector<double> &v)
{
    std::array<double, 9> rows{};
    std::copy(v.begin(), v.begin() + 9, rows.begin());
    return matrixFromRows(rows);
}

QString findProfileFile(const QString &folder, const QString &key, const QString &profileName)
{
    if (profileName == "Adobe Standard") {
        for (const QFileInfo &f : sortedEntries(folder + "/Adobe Standard", true))
            if (lettersAndDigits(f.completeBaseName()) == key + "adobestandard")
                return f.absoluteFilePath();
        return {};
    }
    for (const QFileInfo &d : sortedEntries(folder + "/Camera", false)) {
        if (normaliseCameraName(d.fileName()) != key)
            continue;
        for (const QFileInfo &f : sortedEntries(d.absoluteFilePath(), true)) {
            const DcpFile dcp(f.absoluteFilePath());
            if (dcp.valid() && dcp.text(kProfileName) == profileName)
                return f.absoluteFilePath();
        }
    }
    return {};
}

} // namespace

DcpFile::DcpFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_bytes = file.readAll();
    if (m_bytes.size() < 8)
        return;
    if (m_bytes.startsWith("II"))
        m_littleEndian = true;
    else if (m_bytes.startsWith("MM"))
        m_littleEndian = false;
    else
        return;
    m_valid = true;
    const uint32_t directory = u32(4);
    const uint16_t count = u16(directory);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t(directory) + 2 + uint64_t(i) * 12;
        if (at + 12 > uint64_t(m_bytes.size()))
            break;
        Entry e;
        const uint16_t tag = u16(at);
        e.type = u16(at + 2);
        e.count = u32(at + 4);
        const uint64_t bytes = uint64_t(e.count) * uint64_t(tiff::typeSize(e.type));
        e.position = bytes <= 4 ? at + 8 : u32(at + 8);
        m_entries[tag] = e;
    }
}

uint32_t DcpFile::u32(uint64_t at) const
{
    if (at + 4 > uint64_t(m_bytes.size()))
        return 0;
    return tiff::u32(reinterpret_cast<const uint8_t *>(m_bytes.constData() + at), m_littleEndian);
}

uint16_t DcpFile::u16(uint64_t at) const
{
    if (at + 2 > uint64_t(m_bytes.size()))
        return 0;
    return tiff::u16(reinterpret_cast<const uint8_t *>(m_bytes.constData() + at), m_littleEndian);
}

std::vector<double> DcpFile::values(uint16_t tag) const
{
    const auto found = m_entries.find(tag);
    if (found == m_entries.end())
        return {};
    const Entry &e = found->second;
    const int size = tiff::typeSize(e.type);
    // The count comes from the file: only as many values as there are bytes
    // left after the value's position are read.
    const uint64_t left = e.position < uint64_t(m_bytes.size()) ? uint64_t(m_bytes.size()) - e.position : 0;
    const uint64_t count = std::min<uint64_t>(e.count, left / uint64_t(size));
    std::vector<double> out;
    switch (e.type) {
    case 3:
        for (uint64_t i = 0; i < count; ++i)
            out.push_back(u16(e.position + i * 2));
        break;
    case 4:
        for (uint64_t i = 0; i < count; ++i)
            out.push_back(u32(e.position + i * 4));
        break;
    case 5:
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t den = u32(e.position + i * 8 + 4);
            out.push_back(double(u32(e.position + i * 8)) / (den == 0 ? 1.0 : double(den)));
        }
        break;
    case 10:
        for (uint64_t i = 0; i < count; ++i) {
            const auto num = int32_t(u32(e.position + i * 8));
            const auto den = int32_t(u32(e.position + i * 8 + 4));
            out.push_back(den == 0 ? 0.0 : double(num) / double(den));
        }
        break;
    case 11:
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t bits = u32(e.position + i * 4);
            float f;
            std::memcpy(&f, &bits, 4);
            out.push_back(f);
        }
        break;
    default:
        break;
    }
    return out;
}

QString DcpFile::text(uint16_t tag) const
{
    const auto found = m_entries.find(tag);
    if (found == m_entries.end())
        return {};
    const Entry &e = found->second;
    if (e.position >= uint64_t(m_bytes.size()))
        return {};
    const uint64_t length = std::min<uint64_t>(e.count, uint64_t(m_bytes.size()) - e.position);
    const QByteArray bytes = m_bytes.mid(qsizetype(e.position), qsizetype(length));
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

QStringList cameraProfileFolders()
{
    QStringList folders;
    const QString listed = qEnvironmentVariable("HALVEX_CAMERA_PROFILES");
    for (const QString &f : listed.split(':', Qt::SkipEmptyParts))
        folders << f;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
        folders << data + "/Adobe/CameraRaw/CameraProfiles";
    return folders;
}

QString lettersAndDigits(const QString &text)
{
    QString out;
    for (const QChar ch : text.toLower()) {
        const ushort u = ch.unicode();
        if (u < 128 ? ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
                    : (ch.isLetter() || ch.isNumber()))
            out += ch;
    }
    return out;
}

QString normaliseCameraName(const QString &camera)
{
    QString key = lettersAndDigits(camera);
    for (const char *word : {"corporation", "corp", "company", "imaging"})
        key.remove(QLatin1String(word));
    for (qsizetype j = key.size() / 2; j >= 3; --j)
        if (QStringView(key).left(j) == QStringView(key).mid(j, j)) {
            key.remove(0, j);
            break;
        }
    return key;
}

QStringList listCameraProfiles(const QString &camera)
{
    QStringList names;
    const QString key = normaliseCameraName(camera);
    if (key.isEmpty())
        return names;
    for (const QString &folder : cameraProfileFolders()) {
        if (!QDir(folder).exists())
            continue;
        for (const QFileInfo &f : sortedEntries(folder + "/Adobe Standard", true))
            if (lettersAndDigits(f.completeBaseName()) == key + "adobestandard" &&
                !names.contains("Adobe Standard"))
                names << "Adobe Standard";
        for (const QFileInfo &d : sortedEntries(folder + "/Camera", false)) {
            if (normaliseCameraName(d.fileName()) != key)
                continue;
            for (const QFileInfo &f : sortedEntries(d.absoluteFilePath(), true)) {
                const DcpFile dcp(f.absoluteFilePath());
                if (!dcp.valid())
                    continue;
                const QString name = dcp.text(kProfileName);
                if (!name.isEmpty() && !names.contains(name))
                    names << name;
            }
        }
    }
    return names;
}

CameraProfile loadCameraProfile(const QString &camera, const QString &profileName)
{
    CameraProfile profile;
    const QString key = normaliseCameraName(camera);
    QString path;
    for (const QString &folder : cameraProfileFolders()) {
        if (!QDir(folder).exists())
            continue;
        path = findProfileFile(folder, key, profileName);
        if (!path.isEmpty())
            break;
    }
    if (path.isEmpty())
        return profile;
    const DcpFile file(path);
    if (!file.valid())
        return profile;
    profile.name = profileName.toStdString();
    profile.temperature1 = temperatureOfIlluminant(file.values(kIlluminant1));
    profile.temperature2 = temperatureOfIlluminant(file.values(kIlluminant2));
    profile.hueSatMap1 = readHueSatMap(file, kHueSatDims, kHueSatData1, kHueSatEncoding);
    profile.hueSatMap2 = readHueSatMap(file, kHueSatDims, kHueSatData2, kHueSatEncoding);
    profile.lookTable = readHueSatMap(file, kLookDims, kLookData, kLookEncoding);
    const std::vector<double> fm1 = file.values(kForward1);
    const std::vector<double> fm2 = file.values(kForward2);
    if (fm1.size() == 9) {
        profile.hasForwardMatrices = true;
        profile.forwardMatrix1 = matrixOfValues(fm1);
        profile.forwardMatrix2 = fm2.size() == 9 ? matrixOfValues(fm2) : profile.forwardMatrix1;
    }
    const std::vector<double> offset = file.values(kBaselineOffset);
    profile.baselineExposureOffset = offset.empty() ? 0.0 : offset.front();
    profile.valid = true;
    return profile;
}
