#pragma once
// Naming of exported files: the numbered free name beside a taken one, and the
// cleaning of a typed or expanded name into one safe file name.

#include <QString>

#include <functional>

// The first of "<base>-2.<suffix>", "<base>-3.<suffix>", … in the path's folder
// that does not exist (base: the complete base name, up to the last dot).
QString uniqueExportPath(const QString &path);
// The same, skipping also every name `taken` says is in use (a batch's
// earlier targets and its sources, which need not exist yet).
QString uniqueExportPath(const QString &path, const std::function<bool(const QString &)> &taken);

// One file name that stays inside its folder: path separators, the characters
// Windows forbids and control characters (line feeds included) become "_",
// white space at both ends goes, and a name of dots alone ("." or "..") has
// its dots turned into "_".
QString safeFileName(const QString &name);
