#pragma once
// Views that show several areas of the Document follow them with one
// handler, called once for a change that touched any of them.

#include "document/Document.h"

#include <QObject>

#include <functional>

namespace documentchanges {

// Calls handler, in context's thread and lifetime, once for each change of
// the Document that touched one of the areas.
void follow(Document &document, QObject *context, Document::Areas areas, std::function<void()> handler);

} // namespace documentchanges
