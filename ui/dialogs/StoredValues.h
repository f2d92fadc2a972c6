#pragma once
// A dialog's remembered choices, read from the settings by key.

#include "platform/AppSettings.h"

#include <QLatin1String>

inline int storedInt(const char *key, int fallback)
{
    return appSettings()->value(QLatin1String(key), fallback).toInt();
}

inline bool storedBool(const char *key, bool fallback)
{
    return appSettings()->value(QLatin1String(key), fallback).toBool();
}
