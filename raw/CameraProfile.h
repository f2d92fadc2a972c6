#pragma once
// DNG camera profiles (.dcp files) that other software installs: finding the
// ones of a camera, reading one, and rendering a decoded picture through it.

#include "platform/Matrix3.h"
#include "raw/DecodedPicture.h"
#include "tiff/TiffFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct HueSatMap {
    int hueDivisions = 0;
    int saturationDivisions = 0;
    int valueDivisions = 0;
    bool srgbValues = false;
    std::vector<float> table; // hue shift (degrees), saturation scale, value scale per entry

    bool empty() const { return table.empty(); }
    static void lookup(const HueSatMap &map, float &hue, float &saturation, float &value);
};

struct CameraProfile {
    std::string name;
    double temperature1 = 0.0;
    double temperature2 = 0.0;
    HueSatMap hueSatMap1;
    HueSatMap hueSatMap2;
    HueSatMap lookTable;
    double baselineExposureOffset = 0.0;
    bool hasForwardMatrices = false;
    Matrix3 forwardMatrix1 = identityMatrix();
    Matrix3 forwardMatrix2 = identityMatrix();
    bool valid = false;
};

// One profile file, its first directory indexed; values are read from the
// file when asked for. Reads never pass the end of the file: a value cut
// short by it gives the whole elements that are there.
class DcpFile {
public:
    explicit DcpFile(const QString &path);
    bool valid() const { return m_file.has_value(); }
    std::vector<double> values(uint16_t tag) const;
    // The tag's bytes as Latin-1 text up to the first zero byte.
    QString text(uint16_t tag) const;

private:
    // The entry's bytes from its position, at most `length` of them.
    std::vector<uint8_t> bytesOf(const tiff::TiffFile::Entry &e, uint64_t length) const;

    tiff::FileSource m_source;
    std::optional<tiff::TiffFile> m_file; // set when the header reads
    tiff::TiffFile::Directory m_entries;
};

// Where profiles are looked for, in order: the folders listed in the
// environment variable HALVEX_CAMERA_PROFILES (separated by ':'), then
// "Adobe/CameraRaw/CameraProfiles" in the user's data location. Each keeps the
// "Adobe Standard/" and "Camera/<camera>/" layout.
QStringList cameraProfileFolders();
QString lettersAndDigits(const QString &text);
QString normaliseCameraName(const QString &camera);
QStringList listCameraProfiles(const QString &camera);
// Both throw std::runtime_error naming the file when a profile holds a value
// that is not finite or a table too large for any camera.
CameraProfile loadCameraProfile(const QString &camera, const QString &profileName);
// The profile in one file, under the name given.
CameraProfile readCameraProfile(const QString &path, const QString &profileName);
void applyCameraProfile(const CameraProfile &profile, DecodedPicture &picture, double kelvin,
                        const Matrix3 &cameraToWorking);
