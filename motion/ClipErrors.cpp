/*
 * Turns FFmpeg error codes and clip paths into the text of the exceptions that reading a clip
 * throws.
 */
#include "motion/ClipErrors.h"

extern "C" {
#include <libavutil/error.h>
}

#include <stdexcept>

std::string ffmpegErrorText(int code)
{
    char buffer[64] = {};
    // A text longer than the buffer comes back cut short, still terminated.
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

std::string clipFileName(const std::string &path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void throwClipError(const std::string &path, const std::string &reason)
{
    throw std::runtime_error(clipFileName(path) + ": " + reason);
}
