#pragma once
// What the panel lists share: the delete-later removal of a list's old rows,
// and the button rows that add masks.

#include <cstddef>
#include <string>
#include <vector>

class Document;
struct LocalMask;
class QHBoxLayout;
class QLayout;
class QWidget;

// Takes every item from index `from` on out of the layout; widgets are hidden
// and deleted later, since the refresh that rebuilds a list often runs inside
// a signal of one of its old rows.
void takeRowsOut(QLayout *layout, int from = 0);

// The mask with this id, looked for first at `hint` (where a row's mask was
// when the row was made; a list is rebuilt when its order changes, so that
// is almost always right); null when it is gone.
const LocalMask *maskWithId(const std::vector<LocalMask> &masks, std::size_t hint, const std::string &id);

// A row of buttons 4 px below what comes before it, 6 px apart.
QWidget *buttonRow(QHBoxLayout *&layout);
// The "AI" row: Sky, People, Subject and Object masks, each asking for its
// model first (dialogs over dialogParent); on a highlight layer or not.
QWidget *aiMaskRow(Document &document, QWidget *dialogParent, bool highlightLayer);
