#pragma once
// The desktop's Trash (freedesktop Trash on Linux). A file the Trash does not
// take stays where it is: there is never a permanent delete in its place.

#include <QString>

namespace trash {

// Moves path to the Trash; false, with error set, when the Trash refuses it.
bool moveToTrash(const QString &path, QString *error = nullptr);

} // namespace trash
