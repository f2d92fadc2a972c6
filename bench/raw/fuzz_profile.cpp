// The fuzz entry point of the camera-profile reader: any bytes as a .dcp
// file, read and, when they make a profile, applied to a small picture of
// colours in and out of gamut at two white temperatures.

#include "bench/common/FuzzScratch.h"
#include "raw/CameraProfile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = QString::fromStdString(fuzzscratch::write("profile.dcp", data, size));
    CameraProfile profile;
    try {
        profile = readCameraProfile(path, QStringLiteral("fuzz"));
    } catch (const std::runtime_error &) {
        return 0; // refused with its message
    }
    if (!profile.valid)
        return 0;
    // A camera matrix that is not the identity, so the forward matrices mix in.
    const Matrix3 cameraToWorking = matrixFromRows({1.6, -0.4, -0.2, -0.2, 1.5, -0.3, 0.0, -0.5, 1.5});
    static const float colours[][4] = {{0.0f, 0.0f, 0.0f, 1.0f},  {0.18f, 0.18f, 0.18f, 1.0f},
                                       {1.0f, 0.2f, 0.05f, 1.0f}, {0.1f, 0.9f, 0.3f, 1.0f},
                                       {0.05f, 0.1f, 1.2f, 1.0f}, {-0.2f, 0.5f, 0.4f, 1.0f},
                                       {8.0f, 7.5f, 6.0f, 1.0f},  {0.3f, 0.3f, 0.0f, 1.0f}};
    for (const double kelvin : {3200.0, 6500.0}) {
        DecodedPicture picture;
        picture.width = 4;
        picture.height = 2;
        picture.channels = 4;
        picture.pixels.assign(4 * 2 * 4, 0.0f);
        for (int p = 0; p < 8; ++p)
            for (int c = 0; c < 4; ++c)
                picture.pixels[size_t(p * 4 + c)] = colours[p][c];
        applyCameraProfile(profile, picture, kelvin, cameraToWorking);
    }
    return 0;
}
