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

// Opens the guide that lies in folder (the program's own) with the desktop's
// PDF viewer; says so when it is missing or nothing opens it.
void openGuide(QWidget *window, const QString &folder);
void openWhatsNew(QWidget *window);
void showChangelog(QWidget *window);
// The maker's address: a reserved name, as the shop's, until a real one is
// confirmed for this build.
inline const char *const contactAddress = "contact@halvex.invalid";
// The About text: name, version, what the program is built with, the
// contact address and the tip link.
QString aboutText(const QString &version);
void about(QWidget *window);

} // namespace commands
