#pragma once
// Where a file dialog starts. Given a folder that does not exist (a fresh
// system without ~/Pictures, an export folder since removed), Qt's dialog
// opens the parent and types the missing name in as a file name; the dialogs
// start in the nearest folder that does exist instead.

#include <QString>

namespace startfolder {

// The folder itself when it exists, else its nearest existing parent, else
// the home folder.
QString nearestExisting(const QString &folder);

} // namespace startfolder
