#pragma once
// The changelog window: Markdown in a plain modal window. It shows the
// changelog installed beside the program (Help menu) or the one an offered
// release links to, fetched when the update dialog's "View Changelog" is
// clicked.

#include "net/Release.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QDialog;
class QNetworkAccessManager;
class QPushButton;
class QWidget;

namespace updater {

class DialogFront;

// A changelog larger than this counts as unreadable.
constexpr qint64 kChangelogLimit = 4 * 1024 * 1024;

// The window, not yet shown (deleted when closed).
QDialog *makeChangelogWindow(QWidget *parent, const QString &markdown);
// The window, run modally.
void showChangelog(QWidget *parent, const QString &markdown);

// The text of the file "Halvex Changelog.md" in folder, or "The changelog
// could not be read." when it cannot be read or is too large.
QString installedChangelog(const QString &folder);

// What a fetched changelog shows: the body, or the "just now" notice when
// the transfer failed or the body is empty or too large.
QString fetchedChangelogText(bool failed, const QByteArray &body);

// Fetches a release's changelog for the update dialog's button: the button
// reads "Loading…" and is disabled until the answer; then `show` gets the
// dialog and the text. An answer arriving after the dialog is gone is dropped.
void fetchChangelog(QNetworkAccessManager &network, QPushButton *button, QWidget *dialog, const QString &url,
                    const std::function<void(QWidget *, const QString &)> &show = showChangelog);

// A hook for DialogFront::showChangelog that fetches and shows the offered
// release's changelog over the update dialog.
std::function<void(const Release &)> changelogFetcher(DialogFront &front, QNetworkAccessManager &network);

} // namespace updater
