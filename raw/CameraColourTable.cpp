/*
 * Reads the make and model of each camera from a JSON file and finds a camera by the two joined
 * with a bar. Tables are kept per path behind a mutex, and callers get references into that store.
 */
#include "raw/CameraColourTable.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <memory>
#include <stdexcept>

const CameraColourTable &cameraColours(const std::string &path)
{
    static QMutex lock;
    static std::map<std::string, std::unique_ptr<CameraColourTable>> tables;
    QMutexLocker locker(&lock);
    // A null slot marks a path that has no table yet.
    auto &slot = tables[path];
    if (slot)
        return *slot;
    slot = std::make_unique<CameraColourTable>();
    QFile file(QString::fromStdString(path));
    // A file that cannot be opened leaves its empty table in the slot, and later calls return that
    // without trying again.
    if (!file.open(QIODevice::ReadOnly))
        return *slot;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        throw std::runtime_error(path + ": not a camera colour table");
    const QJsonObject cameras = doc.object().value("cameras").toObject();
    for (auto it = cameras.begin(); it != cameras.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        slot->cameras[it.key().toStdString()] = {entry.value("make").toString().toStdString(),
                                                 entry.value("model").toString().toStdString()};
    }
    return *slot;
}

const CameraColour *findCameraColour(const CameraColourTable &table, const std::string &make,
                                     const std::string &model)
{
    const auto it = table.cameras.find(make + "|" + model);
    return it == table.cameras.end() ? nullptr : &it->second;
}
