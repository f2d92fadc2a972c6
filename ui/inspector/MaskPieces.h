#pragma once
// What the panel lists share: the delete-later removal of a list's old rows.

class QLayout;

// Takes every item from index `from` on out of the layout; widgets are hidden
// and deleted later, since the refresh that rebuilds a list often runs inside
// a signal of one of its old rows.
void takeRowsOut(QLayout *layout, int from = 0);
