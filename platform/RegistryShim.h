#pragma once
// Read-only stand-in for the Windows registry values the program looks up:
// an INI file, "registry.ini" in the program's configuration folder, whose
// sections are full key paths and whose entries are value names ("@" is a
// key's default value), for example
//   [HKEY_CURRENT_USER\Software\Classes\Directory\shell\ORVIK.Browse\command]
//   @="C:\Program Files\ORVIK\ORVIK.exe" --browse "%1"
// Missing files, keys and values read as empty texts.

#include <QString>

namespace registry {

QString shimPath();
// The value's text; an empty name reads the key's default value.
QString value(const QString &key, const QString &name);

} // namespace registry
