#pragma once
// Writes an edits file as a save file does (a temporary file beside it,
// committed over the target by one rename), under a temporary name that only
// this program makes: "<target>.saving-XXXXXX". A save killed before its
// rename leaves a file of that name, which a later save can tell from the
// user's own copies ("<picture>.halvex.backup") and remove.

#include <QByteArray>
#include <QString>
#include <optional>

namespace editssave {

struct Failure {
    QString text;  // the system's words for the error
    int error = 0; // errno
};

// Puts `bytes` at `target` whole, or leaves the target as it was and says
// why. A link is followed to the file it names; an existing file that may
// not be written is left alone, as a save file leaves it.
std::optional<Failure> commit(const QString &target, const QByteArray &bytes);

// Whether `fileName` (without a folder) is a temporary name commit makes
// for `target`.
bool isTemporaryName(const QString &target, const QString &fileName);

} // namespace editssave
