#pragma once
// The Document's tests write settings, edits files, caches and the Trash only
// below a temporary folder of their own, never into the user's home: every
// folder the program finds through XDG (QStandardPaths, QSettings, the
// Trash) points there, and the settings store is the temporary copy.
// QStandardPaths' test mode is left off: it ignores XDG_DATA_HOME and puts
// its folders below the real home's ".qttest".

#include <QByteArray>
#include <QDir>

// Call before anything reads a folder or the settings (in initTestCase).
inline void isolateFolders(const QString &root)
{
    const QByteArray base = QDir(root).absolutePath().toUtf8();
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_DATA_HOME", base + "/data");
    qputenv("XDG_CACHE_HOME", base + "/cache");
    qputenv("HALVEX_DATA_FOLDER", base + "/halvex");
    qputenv("HALVEX_TEST_KEYS", "1");
}
