// The updater's windows, offscreen: what the "Update Available" dialog holds
// and answers for each button, the download's progress window, and the
// changelog window with its fetch from a loopback HTTP server.

#include "HttpServer.h"
#include "ui/ChangelogWindow.h"
#include "ui/UpdateDialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

using updater::Release;

namespace {

Release shopRelease()
{
    Release release;
    release.version = QVersionNumber(0, 12, 0);
    release.pageUrl = "https://page";
    return release;
}

Release installerRelease()
{
    Release release = shopRelease();
    release.assetUrl = "https://dl/setup.exe";
    release.changelogUrl = "https://dl/Halvex Changelog.md";
    return release;
}

// Receives the URLs handed to the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

QPushButton *button(QWidget *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class UpdateDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion("0.11.8"); }

    void offerDialog_data()
    {
        QTest::addColumn<bool>("installer");
        QTest::addColumn<QString>("press"); // a button's text, or "Escape"
        QTest::addColumn<int>("result");
        QTest::newRow("update now") << true << "Update Now" << 1;
        QTest::newRow("skip") << true << "Skip This Version" << 2;
        QTest::newRow("later") << true << "Remind Me Later" << 0;
        QTest::newRow("escape") << true << "Escape" << 0;
        QTest::newRow("get the update") << false << "Get the Update" << 1;
        QTest::newRow("shop, skip") << false << "Skip This Version" << 2;
    }
    void offerDialog()
    {
        QFETCH(bool, installer);
        QFETCH(QString, press);
        QFETCH(int, result);
        QWidget window;
        updater::DialogFront front(&window);
        QStringList changelogs;
        front.showChangelog = [&](const Release &r) { changelogs << r.changelogUrl; };
        QString checked;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            QStringList seen{dialog->windowTitle(),
                             QString::number(dialog->width()) + "x" + QString::number(dialog->height())};
            const auto notes = dialog->findChildren<QTextBrowser *>();
            seen << (notes.isEmpty() ? "no notes" : notes.first()->toPlainText().trimmed());
            if (QPushButton *changelog = button(dialog, "View Changelog")) {
                seen << "changelog";
                changelog->click();
            }
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->text().startsWith("<b>Halvex"))
                    seen << label->text();
            checked = seen.join(" | ");
            if (press == "Escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else if (QPushButton *b = button(dialog, press))
                b->click();
        });
        const int answer = front.offer(installer ? installerRelease() : shopRelease());
        QCOMPARE(answer, result);
        const QString headline = "<b>Halvex 0.12.0 is available.</b> You have 0.11.8.";
        QCOMPARE(checked,
                 installer ? "Update Available | 620x560 | No notes came with this release. | changelog | " +
                                 headline
                           : "Update Available | 560x260 | no notes | " + headline);
        QCOMPARE(changelogs, installer ? QStringList{"https://dl/Halvex Changelog.md"} : QStringList{});
    }

    void downloadWindowCancels()
    {
        QWidget window;
        updater::DialogFront front(&window);
        int cancels = 0;
        front.showDownload("Downloading Halvex 0.12.0…", [&] { ++cancels; });
        auto *progress = window.findChild<QProgressDialog *>();
        QVERIFY(progress);
        QCOMPARE(progress->windowTitle(), QString("Update"));
        QCOMPARE(progress->labelText(), QString("Downloading Halvex 0.12.0…"));
        QCOMPARE(progress->maximum(), 1000);
        front.downloadProgress(int(qint64(5000000) * 1000 / 20000000));
        QCOMPARE(progress->value(), 250);
        QPushButton *cancel = button(progress, "Cancel");
        QVERIFY(cancel);
        cancel->click();
        QCOMPARE(cancels, 1);
        front.endDownload();
        QTRY_VERIFY(!window.findChild<QProgressDialog *>());
    }

    void installedChangelogShowsItsHeadings()
    {
        QTemporaryDir dir;
        QCOMPARE(updater::installedChangelog(dir.path()), QStringLiteral("The changelog could not be read."));
        QFile file(dir.filePath("Halvex Changelog.md"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# 0.12.0\n\n- Faster exports\n\n## Fixes\n\nSee [the page](https://example.org) or "
                   "[a file](file:///etc/passwd).\n");
        file.close();
        const QString text = updater::installedChangelog(dir.path());
        QWidget parent;
        QDialog *window = updater::makeChangelogWindow(&parent, text);
        QCOMPARE(window->windowTitle(), QStringLiteral("Halvex Changelog"));
        QCOMPARE(window->size(), QSize(700, 720));
        auto *browser = window->findChild<QTextBrowser *>();
        QVERIFY(browser);
        QCOMPARE(browser->document()->firstBlock().text(), QStringLiteral("0.12.0"));
        QCOMPARE(browser->document()->firstBlock().blockFormat().headingLevel(), 1);

        // Only web links reach the browser.
        UrlCatcher catcher;
        for (const char *scheme : {"https", "http", "file"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        emit browser->anchorClicked(QUrl("https://example.org"));
        emit browser->anchorClicked(QUrl("file:///etc/passwd"));
        for (const char *scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://example.org")});

        // Too large counts as unreadable.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(updater::kChangelogLimit + 1, 'x'));
        file.close();
        QCOMPARE(updater::installedChangelog(dir.path()), QStringLiteral("The changelog could not be read."));
    }

    void fetchedChangelog_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        const QString notNow = "The changelog could not be read just now. Try again in a moment.";
        QTest::newRow("found") << 200 << QByteArray("# 0.12.0") << "# 0.12.0";
        QTest::newRow("not found") << 404 << QByteArray("nope") << notNow;
        QTest::newRow("empty body") << 200 << QByteArray() << notNow;
        QTest::newRow("above 4 MiB") << 200 << QByteArray(updater::kChangelogLimit + 1, 'x') << notNow;
    }
    void fetchedChangelog()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        qputenv("HALVEX_UPDATE_FEED", "http://127.0.0.1/feed");
        HttpServer server;
        server.routes["Halvex%20Changelog.md"] = {status, body};
        QNetworkAccessManager network;
        QDialog dialog;
        QPushButton viewChangelog("View Changelog", &dialog);
        QStringList texts;
        updater::fetchChangelog(network, &viewChangelog, &dialog, server.url("Halvex%20Changelog.md"),
                                [&](QWidget *parent, const QString &text) {
                                    QCOMPARE(parent, &dialog);
                                    texts << text;
                                });
        QCOMPARE(viewChangelog.text(), QStringLiteral("Loading…"));
        QVERIFY(!viewChangelog.isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 1, 10000);
        QCOMPARE(texts.front(), shown);
        QCOMPARE(viewChangelog.text(), QStringLiteral("View Changelog"));
        QVERIFY(viewChangelog.isEnabled());
        QVERIFY(server.requestHeads.value(0).contains("Accept: application/octet-stream"));
        qunsetenv("HALVEX_UPDATE_FEED");
    }

    void aPlainHttpChangelogIsNotFetched()
    {
        QNetworkAccessManager network;
        QDialog dialog;
        QStringList texts;
        updater::fetchChangelog(network, nullptr, &dialog, "http://127.0.0.1:9/x.md",
                                [&](QWidget *, const QString &text) { texts << text; });
        QCOMPARE(texts, QStringList{"The changelog could not be read just now. Try again in a moment."});
    }
};

QTEST_MAIN(UpdateDialogsTest)
#include "tst_updatedialogs.moc"
