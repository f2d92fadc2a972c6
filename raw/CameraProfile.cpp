/*
 * Finds DNG camera profiles on disk and reads them into the tables and matrices used for
 * rendering. Camera names are normalised to a key, which is compared with file and folder names in
 * each profile folder. listCameraProfiles offers the names found, and loadCameraProfile takes such
 * a name, locates its file and hands it to readCameraProfile, which fetches the tags through
 * DcpFile. A profile that is not found or not readable comes back default-constructed, whereas
 * non-finite values or oversized tables throw std::runtime_error.
 */
#include "raw/CameraProfile.h"

#include "platform/Matrix3.h"
#include "raw/dng/DngImage.h"
#include "tiff/TiffValues.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

constexpr uint16_t kProfileName = 50936;
constexpr uint16_t kIlluminant1 = 50778, kIlluminant2 = 50779;
// Both hue/saturation tables share one dimensions tag and one encoding tag, so when both are
// present they can be blended entry by entry.
constexpr uint16_t kHueSatDims = 50937, kHueSatData1 = 50938, kHueSatData2 = 50939, kHueSatEncoding = 51107;
constexpr uint16_t kLookDims = 50981, kLookData = 50982, kLookEncoding = 51108;
constexpr uint16_t kForward1 = 50964, kForward2 = 50965;
constexpr uint16_t kBaselineOffset = 51109;
// A hue/saturation table larger than this many entries is not a real profile.
constexpr int64_t kMaxMapEntries = 1 << 22;

double temperatureOfIlluminant(const std::vector<double> &values)
{
    // A missing tag gives 0, which applyCameraProfile takes as no second calibration to blend
    // with.
    return values.empty() ? 0.0 : lightSourceTemperature(values.front());
}

// Sorting by name without regard to case fixes the order of the search, and with it which of
// several matching files wins.
QFileInfoList sortedEntries(const QString &folder, bool files)
{
    QDir dir(folder);
    if (files)
        return dir.entryInfoList({"*.dcp"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    return dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

// The tag's values; a value that is not finite refuses the whole profile, as
// no table or matrix of a real one holds such a value.
std::vector<double> finiteValues(const DcpFile &file, uint16_t tag, const QString &path)
{
    std::vector<double> values = file.values(tag);
    for (double v : values)
        if (!std::isfinite(v))
            throw std::runtime_error("The camera profile " + QDir::toNativeSeparators(path).toStdString() +
                                     " holds a value that is not a number.");
    return values;
}

// Returns an empty map when the tags are missing or the data does not match the dimensions, so the
// profile works without that table. Dimensions come as hue, saturation, value.
HueSatMap readHueSatMap(const DcpFile &file, uint16_t dimsTag, uint16_t dataTag, uint16_t encodingTag,
                        const QString &path)
{
    HueSatMap map;
    const std::vector<double> dims = finiteValues(file, dimsTag, path);
    if (dims.size() < 3 || dims[0] < 1 || dims[1] < 2)
        return map;
    // Each division is checked before the next multiplies it, so the count
    // never overflows; a table larger than the limit is no real profile.
    auto tooLarge = [&] {
        return std::runtime_error("The camera profile " + QDir::toNativeSeparators(path).toStdString() +
                                  " has a table too large for any camera.");
    };
    int64_t entries = 1;
    // Fewer than two value divisions count as one plane. For 90 x 30 x 16 the count grows from 90
    // to 2700 to 43200, and the data must then hold 129600 numbers, three per entry.
    for (const double d : {dims[0], dims[1], dims[2] < 2 ? 1.0 : dims[2]}) {
        if (d > double(kMaxMapEntries / entries))
            throw tooLarge();
        entries *= int64_t(d);
    }
    const std::vector<double> data = finiteValues(file, dataTag, path);
    if (data.empty() || int64_t(data.size()) != entries * 3)
        return map;
    map.hueDivisions = int(dims[0]);
    map.saturationDivisions = int(dims[1]);
    map.valueDivisions = dims[2] < 2 ? 1 : int(dims[2]);
    const std::vector<double> encoding = finiteValues(file, encodingTag, path);
    map.srgbValues = !encoding.empty() && encoding.front() == 1.0;
    map.table.assign(data.begin(), data.end());
    return map;
}

Matrix3 matrixOfValues(const std::vector<double> &v)
{
    MatrixRows<double> rows{};
    // The caller must have checked that there are nine values; they are taken row by row.
    std::copy(v.begin(), v.begin() + 9, rows.begin());
    return matrixFromRows(rows);
}

// The standard profile is recognised by its file name alone. Any other is searched for in the
// camera's own folders by opening each file and comparing the profile name stored inside.
QString findProfileFile(const QString &folder, const QString &key, const QString &profileName)
{
    if (profileName == "Adobe Standard") {
        for (const QFileInfo &f : sortedEntries(folder + "/Adobe Standard", true))
            if (lettersAndDigits(f.completeBaseName()) == key + "adobestandard")
                return f.absoluteFilePath();
        return {};
    }
    // Several folders can normalise to the same key, so the search goes on after a matching folder
    // without the profile.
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

// If the header is refused, m_file stays empty, and values and text then answer with nothing.
// Eight bytes are needed because the directory's offset is read from bytes 4 to 7.
DcpFile::DcpFile(const QString &path) : m_source(path.toStdString())
{
    // Profiles carry their own magic number after the byte order ("IIRC").
    uint8_t head[2];
    if (m_source.size() < 8 || !m_source.read(0, head, 2) || head[0] != head[1] ||
        (head[0] != 'I' && head[0] != 'M'))
        return;
    m_file.emplace(m_source, 0, head[0] == 'I');
    m_entries = m_file->directory(m_file->u32(4));
}

std::vector<uint8_t> DcpFile::bytesOf(const tiff::TiffFile::Entry &e, uint64_t length) const
{
    const uint64_t size = m_file->fileSize();
    // This test comes first so that the subtraction below cannot wrap around. The result may be
    // shorter than asked for.
    if (e.position >= size)
        return {};
    return m_file->bytes(e.position, std::min(length, size - e.position));
}

// Converts 16-bit and 32-bit unsigned integers, both kinds of rational and floats to double. Any
// other type gives an empty list, just as a missing tag does.
std::vector<double> DcpFile::values(uint16_t tag) const
{
    const auto found = m_entries.find(tag);
    if (!m_file || found == m_entries.end())
        return {};
    const tiff::TiffFile::Entry &e = found->second;
    if (e.type != 3 && e.type != 4 && e.type != 5 && e.type != 10 && e.type != 11)
        return {};
    const int size = tiff::typeSize(e.type);
    // The count comes from the file: only as many values as there are bytes
    // left after the value's position are read.
    const std::vector<uint8_t> bytes = bytesOf(e, e.count * uint64_t(size));
    // A value cut off by the end of the file is dropped: ten bytes of floats give two values.
    const size_t count = bytes.size() / size_t(size);
    const bool little = m_file->littleEndian();
    std::vector<double> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = bytes.data() + i * size_t(size);
        switch (e.type) {
        case 3:
            out.push_back(tiff::u16(p, little));
            break;
        case 4:
            out.push_back(tiff::u32(p, little));
            break;
        case 5: {
            const uint32_t den = tiff::u32(p + 4, little);
            // Neither kind of rational divides by zero: an unsigned 3/0 reads as 3, a signed one
            // as 0. Only the float type can therefore deliver the non-finite values that
            // finiteValues refuses.
            out.push_back(double(tiff::u32(p, little)) / (den == 0 ? 1.0 : double(den)));
            break;
        }
        case 10: {
            const auto num = int32_t(tiff::u32(p, little));
            const auto den = int32_t(tiff::u32(p + 4, little));
            out.push_back(den == 0 ? 0.0 : double(num) / double(den));
            break;
        }
        default: // 11
            out.push_back(tiff::f32(p, little));
            break;
        }
    }
    return out;
}

QString DcpFile::text(uint16_t tag) const
{
    const auto found = m_entries.find(tag);
    if (!m_file || found == m_entries.end())
        return {};
    const std::vector<uint8_t> bytes = bytesOf(found->second, found->second.count);
    // The text ends at the first zero byte, or at the end of the data if there is none.
    const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    return QString::fromLatin1(reinterpret_cast<const char *>(bytes.data()), qsizetype(zero - bytes.begin()));
}

// Folders from the environment variable, separated by colons, come before the user's data folder
// and so win when both hold the same profile. They may not exist; the callers check that.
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

// Reduces a name to lower-case letters and digits, so that "Acme X-100 II" and "acme_x100ii" both
// become "acmex100ii".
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
    // The order matters: removing "corp" before "corporation" would leave "oration" behind.
    for (const char *word : {"corporation", "corp", "company", "imaging"})
        key.remove(QLatin1String(word));
    // Drops a maker's name that stands twice at the start, trying the longest repeat first. "Acme
    // Corporation Acme X1" is "acmeacmex1" by now, and j = 4 turns it into "acmex1". Repeats
    // shorter than three characters are kept, so "1010" is not cut.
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
    // An empty key would match any folder whose name also normalises to nothing.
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
                // The same name can occur in several folders but is listed once; loadCameraProfile
                // later takes the first file that bears it.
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
    // The first folder with a match decides, even if reading its file then throws.
    for (const QString &folder : cameraProfileFolders()) {
        if (!QDir(folder).exists())
            continue;
        path = findProfileFile(folder, key, profileName);
        if (!path.isEmpty())
            break;
    }
    if (path.isEmpty())
        return profile;
    return readCameraProfile(path, profileName);
}

// The stored name is the caller's, not the one inside the file. An exception from any tag leaves
// the caller without a profile rather than with a partial one.
CameraProfile readCameraProfile(const QString &path, const QString &profileName)
{
    CameraProfile profile;
    const DcpFile file(path);
    if (!file.valid())
        return profile;
    profile.name = profileName.toStdString();
    profile.temperature1 = temperatureOfIlluminant(finiteValues(file, kIlluminant1, path));
    profile.temperature2 = temperatureOfIlluminant(finiteValues(file, kIlluminant2, path));
    profile.hueSatMap1 = readHueSatMap(file, kHueSatDims, kHueSatData1, kHueSatEncoding, path);
    profile.hueSatMap2 = readHueSatMap(file, kHueSatDims, kHueSatData2, kHueSatEncoding, path);
    profile.lookTable = readHueSatMap(file, kLookDims, kLookData, kLookEncoding, path);
    const std::vector<double> fm1 = finiteValues(file, kForward1, path);
    const std::vector<double> fm2 = finiteValues(file, kForward2, path);
    // Forward matrices count only if the first has exactly nine values. Without a usable second
    // one the first stands in for it, so blending by temperature changes nothing.
    if (fm1.size() == 9) {
        profile.hasForwardMatrices = true;
        profile.forwardMatrix1 = matrixOfValues(fm1);
        profile.forwardMatrix2 = fm2.size() == 9 ? matrixOfValues(fm2) : profile.forwardMatrix1;
    }
    const std::vector<double> offset = finiteValues(file, kBaselineOffset, path);
    profile.baselineExposureOffset = offset.empty() ? 0.0 : offset.front();
    profile.valid = true;
    return profile;
}
