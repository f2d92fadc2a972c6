#include "library/PresetLibrary.h"

#include "platform/Trash.h"

#include "library/NaturalOrder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

namespace presets {

namespace {

bool naturalLess(const QString &a, const QString &b)
{
    return thumbs::naturalCompare(a, b) < 0;
}

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

QString makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        fail(QStringLiteral("cannot write %1: %2").arg(path, QStringLiteral("cannot make the folder")));
    return path;
}

// "<base> 2.json", "<base> 3.json", ... until nothing lies at the path.
QString nextFreeName(const QString &folder, const QString &baseName, QString target)
{
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(folder).filePath(QStringLiteral("%1 %2.json").arg(baseName).arg(n));
    return target;
}

} // namespace

PresetLibrary::PresetLibrary(QString folder) : folder_(std::move(folder)) {}

QString PresetLibrary::defaultFolder()
{
    if (qEnvironmentVariableIsSet("HALVEX_PRESETS_DIR"))
        return qEnvironmentVariable("HALVEX_PRESETS_DIR");
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Presets"));
}

QStringList PresetLibrary::groups() const
{
    QStringList names = QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

std::vector<std::pair<QString, std::optional<Preset>>> PresetLibrary::scan() const
{
    std::vector<std::pair<QString, QString>> folders{{folder_, QString()}};
    for (const QString &group : groups())
        folders.emplace_back(QDir(folder_).filePath(group), group);

    std::vector<std::pair<QString, std::optional<Preset>>> entries;
    for (const auto &[path, group] : folders) {
        QDir dir(path);
        dir.setNameFilters({QStringLiteral("*.json")});
        dir.setFilter(QDir::Files);
        dir.setSorting(QDir::Name);
        for (const QString &file : dir.entryList()) {
            const QString filePath = dir.filePath(file);
            entries.emplace_back(filePath, readPresetFile(filePath, group));
        }
    }
    return entries;
}

std::vector<Preset> PresetLibrary::presets() const
{
    std::vector<Preset> all;
    for (auto &entry : scan())
        if (entry.second)
            all.push_back(std::move(*entry.second));
    std::stable_sort(all.begin(), all.end(),
                     [](const Preset &a, const Preset &b) { return naturalLess(a.name, b.name); });
    // Equal names sort next to each other (the collator is case-blind, so
    // exact duplicates may sit among names differing in case only).
    std::vector<Preset> unique;
    for (Preset &preset : all) {
        const bool seen = std::any_of(unique.rbegin(), unique.rend(),
                                      [&](const Preset &kept) { return kept.name == preset.name; });
        if (!seen)
            unique.push_back(std::move(preset));
    }
    return unique;
}

QString PresetLibrary::groupFolder(const QString &group) const
{
    const QString name = presetGroupFolderName(group);
    return makeFolder(name.isEmpty() ? folder_ : QDir(folder_).filePath(name));
}

void PresetLibrary::save(const Preset &preset) const
{
    makeFolder(folder_);
    const QByteArray text = QJsonDocument(presetFileJson(preset)).toJson(QJsonDocument::Indented);
    // The reader passes over a larger file: such a preset is never written.
    if (text.size() > maxPresetFileBytes)
        fail(QStringLiteral("the preset “%1” would take more than the %2 KiB a preset file may hold")
                 .arg(preset.name)
                 .arg(maxPresetFileBytes / 1024));
    const QString targetFolder = groupFolder(preset.group);

    QString existing;
    for (const auto &[path, read] : scan())
        if (read && read->name == preset.name)
            existing = path;

    QString target;
    if (!existing.isEmpty() &&
        QFileInfo(existing).absolutePath() == QFileInfo(targetFolder).absoluteFilePath()) {
        target = existing;
    } else {
        // Two names can give one file name ("a/b", "a-b"): never overwrite
        // another preset's file, take the next free name instead.
        const QString fileName = presetFileName(preset.name);
        target = QDir(targetFolder).filePath(fileName);
        const std::optional<Preset> there = readPresetFile(target, QString());
        if (QFileInfo::exists(target) && !(there && there->name == preset.name))
            target = nextFreeName(targetFolder, QFileInfo(fileName).completeBaseName(), target);
    }

    // Flushed before the commit, whose own flush error Qt drops: a full disk
    // must not put a cut-short preset in place of the user's.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush() ||
        !file.commit())
        fail(QStringLiteral("cannot write %1: %2").arg(target, file.errorString()));

    if (!existing.isEmpty() && QFileInfo(existing).absoluteFilePath() != QFileInfo(target).absoluteFilePath())
        QFile::remove(existing);
}

void PresetLibrary::moveToGroup(const QString &name, const QString &group) const
{
    QString source;
    for (const auto &[path, read] : scan())
        if (read && read->name == name) {
            source = path;
            break;
        }
    if (source.isEmpty())
        return;
    const QString targetFolder = groupFolder(group);
    const QFileInfo info(source);
    QString target = QDir(targetFolder).filePath(info.fileName());
    if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath())
        return;
    target = nextFreeName(targetFolder, info.completeBaseName(), target);
    if (!QFile::rename(source, target))
        fail(QStringLiteral("cannot move %1 to %2").arg(source, target));
}

void PresetLibrary::remove(const QString &name) const
{
    for (const auto &[path, read] : scan())
        if (read && read->name == name && !trash::moveToTrash(path))
            fail(QStringLiteral("cannot move %1 to the Recycle Bin").arg(path));
}

QString PresetLibrary::folder() const
{
    QDir().mkpath(folder_);
    return folder_;
}

} // namespace presets
