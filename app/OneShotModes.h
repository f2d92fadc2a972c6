#pragma once
// The modes that do one small thing before any window exists and end the
// process; each returns its exit code (0 done, 1 not).

#include <QString>

int fetchModelMode(const QString &id);
int saveExportDialogMode(const QString &png);
int saveSplashMode(const QString &png);
