// Writes the built-in presets folder: one preset file a look, in a folder per
// group. Whatever the folder held before is replaced, so a look renamed or
// dropped here leaves no file behind.
//
// Usage: halvex_presetgen FOLDER

#include "tools/presetgen/Looks.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: halvex_presetgen FOLDER\n", stderr);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    if (root.exists() && !QDir(root).removeRecursively()) {
        std::fprintf(stderr, "cannot clear %s\n", argv[1]);
        return 1;
    }
    for (const presetgen::BuiltInLook &look : presetgen::builtInLooks()) {
        const QString folder = presets::presetGroupFolderName(look.group);
        if (!root.mkpath(folder)) {
            std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(root.filePath(folder)));
            return 1;
        }
        const QString path = QDir(root.filePath(folder)).filePath(presets::presetFileName(look.preset.name));
        if (QFile::exists(path)) {
            std::fprintf(stderr, "two looks share the file %s\n", qPrintable(path));
            return 1;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QJsonDocument(presets::presetFileJson(look.preset)).toJson(QJsonDocument::Indented)) <
                0 ||
            !file.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
