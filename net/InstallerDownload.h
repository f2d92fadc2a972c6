#pragma once
// Downloading a release's installer: into a private (0700) per-user folder,
// through a ".part" file created exclusively, each piece hashed and written
// as it arrives (never the whole file in memory), then checked against the
// feed's size and SHA-256, both of which are required. Only a verified file
// takes the final name; every failure removes the ".part" file.

#include "net/Release.h"

#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace updater {

using ProgressCallback = std::function<void(qint64 received, qint64 total)>;
// The final path and an empty error, or an empty path and the error text
// ("canceled" for a cancelled download).
using DoneCallback = std::function<void(const QString &path, const QString &error)>;

// "Halvex update" inside the user's private temporary folder, made (0700)
// when missing; empty when it cannot be made.
QString downloadFolder();

// The asset's name with every character outside A-Z a-z 0-9 . _ blank -
// made "_"; "Halvex Setup.exe" for an empty name.
QString installerFileName(const QString &assetName);

// Starts the download on the manager. Returns the reply (abort it to
// cancel), or null when nothing was started; done then follows on the next
// turn of the event loop. done is called exactly once either way.
QNetworkReply *fetchInstaller(QNetworkAccessManager &network, const Release &release,
                              const ProgressCallback &progress, const DoneCallback &done);

// Starts the downloaded installer: empty when it started, else why not, for
// the user. The releases carry only a Windows installer, which cannot run on
// this system, so the caller keeps the file and says why and where it is.
QString startInstaller(const QString &path);

} // namespace updater
