#pragma once
// Writes the generated pack, and the broken packs the tests read.

#include <QString>

namespace packgen {

// index.json, shared.json, one file per stock and the stocks' tables.
// Returns false with a sentence in error when a file cannot be written.
bool writeDefaultPack(const QString &folder, QString *error);
// Under folder: "pack" (the default pack plus broken stocks and tables),
// "cmfs242", "emptyshared", and "x.json" beside them.
bool writeBrokenPacks(const QString &folder, QString *error);

} // namespace packgen
