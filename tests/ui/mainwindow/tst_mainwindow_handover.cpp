// The main window offscreen on the scripted engine: a file handed over by
// another start of the program while a dialog is open waits until the
// dialog has closed; the dialog keeps the picture it was opened for.

#include "WindowCase.h"

#include "ui/dialogs/ExportDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

class MainWindowHandOverTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void init() { forgetWindowSettings(); }

    // The Export dialog open for one picture: another handed over meanwhile
    // opens only after it, and the export is of the first picture, under its
    // own name.
    void exportDialogKeepsItsPicture()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Trip.NEF"));
        const QString first = rig->doc().currentFile();
        const QString other = rig->rig->picture("tree.NEF");
        QTemporaryDir out;
        QStringList seenWhileOpen;
        w.exportDialogRunner = [&](ExportDialog &dialog) {
            dialog.exportTo->setCurrentIndex(1);
            dialog.folder->setText(out.path());
            dialog.naming->setCurrentIndex(1);                          // the original name
            dialog.format->setCurrentIndex(dialog.format->findData(1)); // JPEG
            QTimer::singleShot(0, &dialog, [&] {
                w.openHandedOver(other);
                QTimer::singleShot(400, &dialog, [&] {
                    seenWhileOpen << rig->doc().currentFile() << rig->doc().pendingFile();
                    dialog.accept();
                });
            });
            return dialog.exec();
        };
        w.actionNamed("&Export…")->trigger();
        QCOMPARE(seenWhileOpen, (QStringList{first, QString()}));
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return rig->rig->script->calls().filter(QRegularExpression("^export ")).size() == 1; },
                5000),
            qPrintable(rig->rig->script->calls().join('|')));
        QCOMPARE(rig->rig->script->calls().filter(QRegularExpression("^export ")),
                 QStringList{"export Trip.NEF to Trip.jpg"});
        // Then the picture handed over opens.
        QTRY_COMPARE(rig->doc().currentFile(), other);
        QVERIFY(rig->rig->idle());
    }

    // With no dialog open it opens at once; of several handed over while a
    // question is open, the last one opens once it is answered.
    void theLastHandedOverOpensAfterAQuestion()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("first.NEF"));
        const QString now = rig->rig->picture("now.NEF");
        w.openHandedOver(now);
        QTRY_COMPARE(rig->doc().pendingFile().isEmpty() ? rig->doc().currentFile() : rig->doc().pendingFile(),
                     now);
        QVERIFY(rig->rig->idle());
        const QString second = rig->rig->picture("second.NEF"), third = rig->rig->picture("third.NEF");
        QStringList seenWhileOpen;
        QTimer::singleShot(0, &w, [&] {
            w.openHandedOver(second);
            w.openHandedOver(third);
            QTimer::singleShot(400, &w, [&] {
                seenWhileOpen << rig->doc().currentFile() << rig->doc().pendingFile();
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    box->reject();
            });
        });
        QMessageBox::question(&w, QStringLiteral("A question"), QStringLiteral("Any question?"));
        QCOMPARE(seenWhileOpen, (QStringList{now, QString()}));
        QTRY_COMPARE(rig->doc().currentFile(), third);
        QVERIFY(rig->rig->idle());
        QTest::qWait(300);
        QCOMPARE(rig->doc().currentFile(), third);
    }

    void cleanup() { endCase(); }
};

QTEST_MAIN(MainWindowHandOverTest)
#include "tst_mainwindow_handover.moc"
