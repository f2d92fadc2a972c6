// Showing a picture in the catalog program: a planted stub ORVIK is started
// with the picture as one argument; with none found the user is told, asked
// for the program, and the answer is remembered (or nothing starts when the
// dialog is cancelled).

#include "../../document/IsolatedFolders.h"
#include "ProgramStub.h"
#include "platform/AppSettings.h"
#include "ui/mainwindow/ShowInOrvik.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

QString text(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Answers the modal dialogs as a user would: OK on the message box, then the
// given file (or Cancel when empty) in the file dialog; records what it saw.
struct DialogAnswers {
    QString chosen;
    QStringList seen;
    QTimer timer;

    explicit DialogAnswers(QString file) : chosen(std::move(file))
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                seen << box->windowTitle() << box->text();
                box->button(QMessageBox::Ok)->click();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                seen << dialog->windowTitle();
                if (chosen.isEmpty()) {
                    dialog->reject();
                } else {
                    // selectFile leaves the name field alone once it has the
                    // focus, which a loaded machine gives it first: type the
                    // name as a user would.
                    dialog->selectFile(chosen);
                    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                        name->setText(chosen);
                    QMetaObject::invokeMethod(dialog, "accept");
                }
            }
        });
        timer.start();
    }
};

} // namespace

class ShowInOrvikTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    const QString shown = QStringLiteral("/home/me/My Pictures/-a \"b\".nef");

    QString path(const QString &name) const { return root.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        isolateFolders(root.path());
    }
    void init() { appSettings()->remove(QStringLiteral("orvikPath")); }

    void installedProgramShowsThePicture()
    {
        const QString program = path("data/Programs/ORVIK/ORVIK.exe");
        programstub::plant(program);
        DialogAnswers answers({});
        QVERIFY(showInOrvik(shown, nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(text(program + ".args"), "--browse\n" + shown + "\n", 10'000);
        QCOMPARE(text(program + ".cwd").trimmed(), path("data/Programs/ORVIK"));
        QVERIFY(answers.seen.isEmpty());
        QFile::remove(program);
    }

    void missingProgramIsAskedForAndRemembered()
    {
        const QString program = path("elsewhere/ORVIK");
        programstub::plant(program);
        DialogAnswers answers(program);
        QVERIFY(showInOrvik(shown, nullptr));
        QCOMPARE(
            answers.seen,
            QStringList({"Show in ORVIK",
                         "ORVIK wasn't found on this PC. Show Halvex where ORVIK is, and it will remember.",
                         "Where is ORVIK?"}));
        QCOMPARE(appSettings()->value("orvikPath").toString(), program);
        QTRY_COMPARE_WITH_TIMEOUT(text(program + ".args"), "--browse\n" + shown + "\n", 10'000);

        // The next time the remembered program is found without asking.
        QFile::remove(program + ".args");
        answers.seen.clear();
        QVERIFY(showInOrvik(shown, nullptr));
        QVERIFY(answers.seen.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(text(program + ".args"), "--browse\n" + shown + "\n", 10'000);
        QFile::remove(program);
    }

    void cancelledDialogStartsNothing()
    {
        DialogAnswers answers({});
        QVERIFY(!showInOrvik(shown, nullptr));
        QCOMPARE(answers.seen.size(), 3);
        QVERIFY(!appSettings()->contains("orvikPath"));
    }
};

QTEST_MAIN(ShowInOrvikTest)
#include "tst_showinorvik.moc"
