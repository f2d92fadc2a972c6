/*
 * Copies the facts one by one, since DecodedPicture can be moved but not copied; a field without a
 * line here silently keeps its old value in the destination.
 */
#include "raw/DecodedPicture.h"

#include <algorithm>

void copyPictureFacts(const DecodedPicture &from, DecodedPicture &to)
{
    std::copy_n(from.gains, 3, to.gains);
    to.cropLeft = from.cropLeft;
    to.cropTop = from.cropTop;
    to.cropWidth = from.cropWidth;
    to.cropHeight = from.cropHeight;
    to.cameraToWorking = from.cameraToWorking;
    to.hasCameraColour = from.hasCameraColour;
    to.balanceTemperature = from.balanceTemperature;
    to.balanceTint = from.balanceTint;
    to.asShotTemperature = from.asShotTemperature;
    to.asShotTint = from.asShotTint;
    // Only the pointer is copied, so both pictures then refer to the same CameraColour.
    to.cameraColour = from.cameraColour;
    to.distortion = from.distortion;
    to.vignetting = from.vignetting;
    to.lateralCa = from.lateralCa;
    to.noise[0] = from.noise[0];
    to.noise[1] = from.noise[1];
    to.aiDenoised = from.aiDenoised;
}
