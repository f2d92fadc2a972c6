#pragma once
// The shared failure texts of reading clips.

#include <string>

// What av_strerror says about an FFmpeg error code.
std::string ffmpegErrorText(int code);

// The file name of a path: what follows its last '/' or '\', the whole path without one.
std::string clipFileName(const std::string &path);

// Throws std::runtime_error "<file name>: <reason>".
[[noreturn]] void throwClipError(const std::string &path, const std::string &reason);
