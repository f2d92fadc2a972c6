#pragma once
// Library tests run in folders of their own: data, config, cache and the
// Trash below one temporary folder, and a time zone away from UTC so that
// local capture times and UTC file times cannot be confused.

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <ctime>

class IsolatedFolders {
public:
    IsolatedFolders()
    {
        const QByteArray root = dir_.path().toUtf8();
        qputenv("HALVEX_DATA_FOLDER", root + "/data");
        qputenv("XDG_DATA_HOME", root + "/xdg-data");
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_CACHE_HOME", root + "/cache");
        qputenv("HALVEX_TEST_KEYS", "1");
        // The Trash lives in the data folder, which must exist for it.
        QDir().mkpath(dir_.path() + "/xdg-data");
        qputenv("TZ", "America/Sao_Paulo");
        tzset();
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};
