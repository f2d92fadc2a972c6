#include "ui/UpdateDialogs.h"

#include "net/FeedReaders.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace updater {
namespace {

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

DialogFront::DialogFront(QWidget *parentWindow) : parentWindow(parentWindow) {}

DialogFront::~DialogFront()
{
    delete checkingWindow;
    delete downloadWindow;
}

void DialogFront::showChecking()
{
    auto *window =
        new QProgressDialog(QStringLiteral("Checking for updates…"), QString(), 0, 0, parentWindow);
    window->setCancelButton(nullptr);
    window->setWindowTitle(QStringLiteral("Check for Updates"));
    window->setWindowModality(Qt::WindowModal);
    window->setMinimumDuration(0);
    window->show();
    checkingWindow = window;
}

void DialogFront::endChecking()
{
    if (checkingWindow)
        checkingWindow->deleteLater();
}

void DialogFront::inform(const QString &text)
{
    QMessageBox::information(parentWindow, QStringLiteral("Check for Updates"), text, QMessageBox::Ok);
}

int DialogFront::offer(const Release &release)
{
    const bool installer = !release.assetUrl.isEmpty();
    QDialog dialog(parentWindow);
    offerWindow = &dialog;
    dialog.setWindowTitle(QStringLiteral("Update Available"));
    dialog.resize(620, 560);
    auto *layout = new QVBoxLayout(&dialog);

    auto *headline = new QLabel(QStringLiteral("<b>Halvex %1 is available.</b> You have %2.")
                                    .arg(release.version.toString(), QCoreApplication::applicationVersion()),
                                &dialog);
    QFont font = headline->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    headline->setFont(font);
    layout->addWidget(headline);

    if (installer) {
        layout->addWidget(new QLabel(QStringLiteral("What's new:"), &dialog));
        auto *notes = new QTextBrowser(&dialog);
        // The notes come from the feed: only web links leave the dialog.
        notes->setOpenLinks(false);
        QObject::connect(notes, &QTextBrowser::anchorClicked, notes, [](const QUrl &url) {
            if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
                QDesktopServices::openUrl(url);
        });
        notes->setMarkdown(release.notes.isEmpty() ? QStringLiteral("No notes came with this release.")
                                                   : release.notes);
        layout->addWidget(notes, 1);
    } else {
        dialog.resize(560, 260);
        layout->addWidget(wrappedLabel(
            QStringLiteral(
                "The new version is on the Halvex page at the Corvane Studio shop, with what's new. "
                "<b>Get the Update</b> opens it in your browser: download the installer there and run it."),
            &dialog));
    }
    layout->addWidget(wrappedLabel(installer
                                       ? QStringLiteral("Updating keeps your settings, presets and edits. "
                                                        "Halvex closes while the installer runs.")
                                       : QStringLiteral("Updating keeps your settings, presets and edits."),
                                   &dialog));
    QLabel *tip = wrappedLabel(
        QStringLiteral("Enjoying Halvex? It's free; <a href=\"%1\">a tip</a> helps fund its development.")
            .arg(productPage()),
        &dialog);
    tip->setOpenExternalLinks(true);
    layout->addWidget(tip);

    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *update =
        buttons->addButton(installer ? QStringLiteral("Update Now") : QStringLiteral("Get the Update"),
                           QDialogButtonBox::AcceptRole);
    update->setDefault(true);
    buttons->addButton(QStringLiteral("Remind Me Later"), QDialogButtonBox::RejectRole);
    QPushButton *skip =
        buttons->addButton(QStringLiteral("Skip This Version"), QDialogButtonBox::DestructiveRole);
    QObject::connect(skip, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(2); });
    if (showChangelog && !release.changelogUrl.isEmpty()) {
        QPushButton *changelog =
            buttons->addButton(QStringLiteral("View Changelog"), QDialogButtonBox::HelpRole);
        changelogPush = changelog;
        QObject::connect(changelog, &QPushButton::clicked, &dialog,
                         [this, release] { showChangelog(release); });
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog.exec();
}

void DialogFront::openInBrowser(const QString &url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void DialogFront::showDownload(const QString &label, const std::function<void()> &cancel)
{
    auto *window = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 1000, parentWindow);
    window->setWindowTitle(QStringLiteral("Update"));
    window->setWindowModality(Qt::WindowModal);
    window->setMinimumDuration(0);
    window->setAutoClose(false);
    window->setAutoReset(false);
    window->setValue(0);
    QObject::connect(window, &QProgressDialog::canceled, window, [cancel] { cancel(); });
    downloadWindow = window;
}

void DialogFront::downloadProgress(int permille)
{
    if (downloadWindow)
        downloadWindow->setValue(permille);
}

void DialogFront::endDownload()
{
    if (downloadWindow)
        downloadWindow->deleteLater();
}

void DialogFront::warn(const QString &text)
{
    QMessageBox::warning(parentWindow, QStringLiteral("Update"), text, QMessageBox::Ok);
}

void DialogFront::closeForInstaller()
{
    // Quit only once the window really closed (it may keep itself open to
    // finish a clip export); never by force.
    if (parentWindow && parentWindow->close())
        QCoreApplication::quit();
}

} // namespace updater
