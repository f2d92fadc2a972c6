#pragma once
// What a change of the Document touched: each area has a signal of its own
// (see Document::changed).

#include <QFlags>

enum class DocumentArea : unsigned { Look = 1, History = 2, Picture = 4, View = 8, Jobs = 16 };
Q_DECLARE_FLAGS(DocumentAreas, DocumentArea)
Q_DECLARE_OPERATORS_FOR_FLAGS(DocumentAreas)
