#include "platform/AppSettings.h"

#include <QCoreApplication>
#include <QSettings>

AppSettings::AppSettings(std::unique_ptr<QSettings> store) : store_(std::move(store)) {}

AppSettings::~AppSettings() = default;

QVariant AppSettings::value(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker locker(&lock_);
    return store_->value(key, defaultValue);
}

QVariant AppSettings::value(const QString &key) const
{
    QMutexLocker locker(&lock_);
    return store_->value(key);
}

void AppSettings::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&lock_);
    store_->setValue(key, value);
    store_->sync();
}

bool AppSettings::contains(const QString &key) const
{
    QMutexLocker locker(&lock_);
    return store_->contains(key);
}

void AppSettings::remove(const QString &key)
{
    QMutexLocker locker(&lock_);
    store_->remove(key);
    store_->sync();
}

QString AppSettings::fileName() const
{
    QMutexLocker locker(&lock_);
    return store_->fileName();
}

namespace {
std::unique_ptr<AppSettings> makeAppSettings()
{
    const QString name = QCoreApplication::applicationName();
    return std::make_unique<AppSettings>(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name));
}
} // namespace

AppSettings *appSettings()
{
    static const std::unique_ptr<AppSettings> store = makeAppSettings();
    return store.get();
}
