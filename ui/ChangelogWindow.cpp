#include "ui/ChangelogWindow.h"

#include "net/UpdateSource.h"
#include "ui/UpdateDialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace updater {

QDialog *makeChangelogWindow(QWidget *parent, const QString &markdown)
{
    auto *window = new QDialog(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Halvex Changelog"));
    window->resize(700, 720);
    auto *layout = new QVBoxLayout(window);
    auto *text = new QTextBrowser(window);
    // Links go to the system browser, and only web links.
    text->setOpenLinks(false);
    QObject::connect(text, &QTextBrowser::anchorClicked, window, [](const QUrl &url) {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });
    text->setMarkdown(markdown);
    layout->addWidget(text, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);
    layout->addWidget(buttons);
    return window;
}

void showChangelog(QWidget *parent, const QString &markdown)
{
    makeChangelogWindow(parent, markdown)->exec();
}

QString installedChangelog(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("Halvex Changelog.md")));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kChangelogLimit)
        return QStringLiteral("The changelog could not be read.");
    return QString::fromUtf8(file.readAll());
}

QString fetchedChangelogText(bool failed, const QByteArray &body)
{
    if (failed || body.isEmpty() || body.size() > kChangelogLimit)
        return QStringLiteral("The changelog could not be read just now. Try again in a moment.");
    return QString::fromUtf8(body);
}

void fetchChangelog(QNetworkAccessManager &network, QPushButton *button, QWidget *dialog, const QString &url,
                    const std::function<void(QWidget *, const QString &)> &show)
{
    const QPointer<QPushButton> guardedButton(button);
    const auto restore = [guardedButton] {
        if (guardedButton) {
            guardedButton->setEnabled(true);
            guardedButton->setText(QStringLiteral("View Changelog"));
        }
    };
    if (button) {
        button->setEnabled(false);
        button->setText(QStringLiteral("Loading…"));
    }
    const QUrl address(url);
    if (!allowedAddress(address)) {
        restore();
        show(dialog, fetchedChangelogText(true, {}));
        return;
    }
    QNetworkRequest request = feedRequest(address);
    request.setRawHeader("Accept", "application/octet-stream");
    QNetworkReply *reply = network.get(request);
    // Stop reading once the body is past the limit.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kChangelogLimit)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, dialog, [reply, dialog, restore, show] {
        reply->deleteLater();
        restore();
        const bool failed = reply->error() != QNetworkReply::NoError;
        show(dialog, fetchedChangelogText(failed, failed ? QByteArray() : reply->readAll()));
    });
    // Without the dialog the answer is dropped with the reply.
    QObject::connect(dialog, &QObject::destroyed, reply, [reply] {
        reply->abort();
        reply->deleteLater();
    });
}

std::function<void(const Release &)> changelogFetcher(DialogFront &front, QNetworkAccessManager &network)
{
    return [&front, &network](const Release &release) {
        if (QWidget *dialog = front.offerDialog())
            fetchChangelog(network, front.changelogButton(), dialog, release.changelogUrl);
    };
}

} // namespace updater
