#pragma once
// What the browser knows about one picture file, and its compact JSON form
// as the facts database keeps it.

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace library {

struct Facts {
    QString camera;
    QString lens;
    QStringList keywords;
    qint64 taken = 0; // ms since the epoch; 0 when unknown
    double focal = 0;
    double aperture = 0;
    double shutter = 0; // seconds
    int iso = 0;
    QString title;
    QString caption;
    QString creator;
    QString copyright;
    QString city;
    QString state;
    QString country;
    bool gps = false;
    int stars = 0; // -1 rejected, 0 none, 1..5
    QString label;
    qint64 bytes = 0;
    QString sublocation;
    QString event;
    QString altText;
    QStringList people;
    QStringList pets;
    QString category;
    QString client;
    QString status;
    QString film;
    QString locationStatus;
    QString locationAccess;
    QString locationNotes;
    double latitude = 0;
    double longitude = 0;
    QList<QPair<QString, QString>> filmDetails; // (label, value)
    QStringList hierarchy;
    QString stamp; // of the file state read; never in the JSON

    bool operator==(const Facts &) const = default;
};

// All 35 members, always.
QJsonObject factsToJson(const Facts &facts);
// Missing or mistyped members read as defaults; stamp left empty.
Facts factsFromJson(const QJsonObject &object);
// The 14 film-detail fields: (XMP key, label).
const QList<QPair<QString, QString>> &filmDetailFields();

} // namespace library
