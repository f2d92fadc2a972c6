#pragma once
// Temporary folders for the edits-file tests: a picture folder and the
// application data folder (through XDG_DATA_HOME), fresh for every test.
// CI runs as root, so a write is made to fail by putting a regular file
// where a folder should be, or by a file-size limit.

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "FileSizeLimit.h"

struct EditsTestFolders {
    QTemporaryDir root;
    QString pictures;

    EditsTestFolders()
    {
        pictures = root.path() + "/pictures";
        QDir().mkpath(pictures);
        useDataHome(root.path() + "/data");
    }

    static void useDataHome(const QString &path) { qputenv("XDG_DATA_HOME", path.toUtf8()); }

    // A picture whose folder cannot be made: a regular file stands in its way.
    QString blockedPicture(const QString &name = "pic.cr3") const
    {
        const QString blocker = root.path() + "/blocked";
        QFile file(blocker);
        file.open(QIODevice::WriteOnly);
        return blocker + "/" + name;
    }

    void unblock() const { QFile::remove(root.path() + "/blocked"); }

    // Makes the application data folder unwritable the same way.
    void blockDataFolder() const
    {
        QFile file(root.path() + "/no-data");
        file.open(QIODevice::WriteOnly);
        useDataHome(root.path() + "/no-data/data");
    }
};
