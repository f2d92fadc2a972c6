#pragma once
// The metadata saves' warnings and their question about values another
// program changed, as message boxes over the widget that started the save
// (parentless when it has gone meanwhile).

#include "library/MetadataSaveJobs.h"

#include <memory>

namespace saveboxes {

std::shared_ptr<metadata::SavePrompts> messageBoxes();

} // namespace saveboxes
