// The updater's windows, offscreen: what the "Update Available" dialog holds
// and answers for each button, and the download's progress window.

#include "ui/UpdateDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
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
};

QTEST_MAIN(UpdateDialogsTest)
#include "tst_updatedialogs.moc"
