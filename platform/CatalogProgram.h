#pragma once
// Finding and starting the catalog program ORVIK. On this platform its
// installation is looked for in the running processes (/proc), the registry
// shim, and the per-user Programs folder, then in the remembered setting
// orvikPath. Only an absolute, executable file owned by the user or by root
// is ever taken.

#include <QString>

namespace orvik {

// The full path of ORVIK.exe, or empty when none was found.
QString findOrvik();
// Starts the program detached in its own folder with "--browse" and the path
// as one argument; whether it started.
bool startOrvik(const QString &executable, const QString &path);
// An absolute, existing, executable regular file owned by this user or root.
bool isTrustedExecutable(const QString &path);
// The program path in a registered shell command line.
QString commandProgram(const QString &commandLine);

} // namespace orvik
