#pragma once
// The one settings store of the process. Every subsystem reads a key with its
// default where it uses it and writes it where the user changes it.
//
// One object, shared by every thread: each access takes the store's lock, and
// each write is synced at once so that a crash or a quick exit loses nothing.

#include <QMutex>
#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

class AppSettings {
public:
    explicit AppSettings(std::unique_ptr<QSettings> store);
    ~AppSettings();
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    QVariant value(const QString &key, const QVariant &defaultValue) const;
    QVariant value(const QString &key) const; // invalid when absent
    void setValue(const QString &key, const QVariant &value);
    bool contains(const QString &key) const;
    void remove(const QString &key);

    // The file behind the store (the native INI file or the temporary copy).
    QString fileName() const;

private:
    mutable QMutex lock_;
    std::unique_ptr<QSettings> store_;
};

// The store, made on first use. Never null; never deleted by callers.
AppSettings *appSettings();
