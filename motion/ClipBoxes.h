#pragma once
// The scan of a clip file's top-level boxes for camera and colour tags that
// FFmpeg does not report (Apple log tags, Panasonic marks, camera XML).

#include "motion/ClipTags.h"

#include <string>
#include <string_view>

// Fills tags from the file's boxes. make and model are filled only when empty.
// Never fails: an unreadable file or a broken box list ends the scan quietly.
void scanClipBoxes(const std::string &path, ClipTags &tags);

// The value of the attribute `name` ("name=\"value\"") first found at or after
// the first occurrence of anchor; empty when anchor, name or closing quote is missing.
std::string xmlAttribute(std::string_view text, std::string_view anchor, std::string_view name);
