#pragma once
// The larger bodies of the window's menu commands: the snapshots submenu, the
// crop guides cycle and the Help menu's entries.

#include <QString>
#include <QStringList>

class Document;
class QMenu;
class QWidget;

namespace commands {

// The fourteen crop guides in the order Shift+O steps through them.
const QStringList &cropGuideCycle();
// The guide after this one; a name outside the cycle (any case) gives "thirds".
QString nextCropGuide(const QString &current);

// Refills the Edit menu's Snapshots submenu.
void fillSnapshots(QWidget *window, Document &document, QMenu *menu);

inline const char *const guideFile = "Halvex Getting Started.pdf";
inline const char *const whatsNewFile = "Halvex What's New.pdf";
inline const char *const changelogFile = "Halvex Changelog.md";

void openGuide(QWidget *window);
void openWhatsNew(QWidget *window);
void showChangelog(QWidget *window);
// The About text: name, version and what the program is built with.
QString aboutText(const QString &version);
void about(QWidget *window);

} // namespace commands
