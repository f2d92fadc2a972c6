// The main window offscreen on the scripted engine: Settings, the update
// offer and the changelog, the guide, Support and About, the keyboard
// shortcuts' dialog and the walkthrough.

#include "WindowCase.h"

#include "HalvexVersion.h"
#include "net/Release.h"
#include "platform/ShellActions.h"
#include "ui/PanelParts.h"
#include "ui/UpdateDialogs.h"
#include "ui/mainwindow/CommandBodies.h"
#include "ui/mainwindow/ShortcutPaths.h"
#include "ui/tours/WalkthroughOverlay.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QKeySequenceEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTextBrowser>

class MainWindowDialogsTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void init() { forgetWindowSettings(); }

    // Settings' Sort row: each segment shows its whole label, its text no
    // wider than the room the button's style leaves it.
    void settingsSortLabelsFit()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QStringList cut;
        int checked = 0;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            for (Segmented *row : dialog->findChildren<Segmented *>()) {
                if (!row->labels().contains("Unedited first"))
                    continue;
                for (QAbstractButton *b : row->group->buttons()) {
                    auto *button = qobject_cast<QPushButton *>(b);
                    QStyleOptionButton option;
                    option.initFrom(button);
                    option.text = button->text();
                    const int room = button->style()
                                         ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                                         .width();
                    const int text = button->fontMetrics().horizontalAdvance(button->text());
                    ++checked;
                    if (!button->isVisible() || text > room)
                        cut.append(
                            QStringLiteral("%1: text %2 in %3").arg(button->text()).arg(text).arg(room));
                }
            }
            dialog->reject();
        });
        w.window->actionNamed("&Settings…")->trigger();
        QCOMPARE(checked, 5);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    // The update offer of the window has "View Changelog" for a release with
    // a changelog, and Help's changelog opens the changelog window.
    void changelogWindows()
    {
        MainWindow &w = window();
        updater::Release release;
        release.version = QVersionNumber(99, 0, 0);
        release.assetUrl = QStringLiteral("https://example.invalid/Halvex Setup.exe");
        release.changelogUrl = QStringLiteral("https://example.invalid/Halvex Changelog.md");
        bool offered = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            offered = buttonIn<QPushButton>(dialog, "View Changelog") != nullptr;
            dialog->reject();
        });
        w.updateDialogs()->offer(release);
        QVERIFY(offered);

        // The build puts the changelog beside the program, so Help offers it,
        // and its newest entry is this version's.
        QAction *changelog = nullptr;
        for (QAction *a : w.menuBar()->actions().at(4)->menu()->actions())
            if (a->text() == QStringLiteral("&Changelog"))
                changelog = a;
        QVERIFY(changelog);
        QString seen, text;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            seen = QStringLiteral("%1 %2x%3")
                       .arg(dialog->windowTitle())
                       .arg(dialog->width())
                       .arg(dialog->height());
            if (auto *browser = dialog->findChild<QTextBrowser *>())
                text = browser->toPlainText();
            dialog->reject();
        });
        changelog->trigger();
        QCOMPARE(seen, QStringLiteral("Halvex Changelog 700x720"));
        const qsizetype newest =
            text.indexOf(QRegularExpression("^\\d+\\.\\d+\\.\\d+$", QRegularExpression::MultilineOption));
        QVERIFY2(newest > 0, qPrintable(text.left(200)));
        QCOMPARE(text.mid(newest, QStringLiteral(HALVEX_VERSION).size() + 1),
                 QStringLiteral(HALVEX_VERSION "\n"));
    }

    // Help › Getting Started Guide is always there. The build writes the
    // guide beside the program as a PDF whose text an outside reader reads
    // back; the entry hands it to the desktop's PDF viewer, and says so when
    // no viewer starts or the guide is missing.
    void gettingStartedGuide()
    {
        MainWindow &w = window();
        QAction *guide = w.actionNamed("&Getting Started Guide");
        QVERIFY(guide);
        const QString pdf = QDir(QCoreApplication::applicationDirPath()).filePath(commands::guideFile);
        QFile file(pdf);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(pdf));
        QCOMPARE(file.read(5), QByteArray("%PDF-"));
        QProcess reader;
        reader.start(QStringLiteral("pdftotext"), {"-enc", "UTF-8", pdf, "-"});
        QVERIFY2(reader.waitForFinished(30000) && reader.exitStatus() == QProcess::NormalExit &&
                     reader.exitCode() == 0,
                 reader.readAllStandardError().constData());
        const QString raw = QString::fromUtf8(reader.readAllStandardOutput());
        const QString text = raw.simplified();
        for (const char *part : {"Getting Started with Halvex", "Opening pictures and folders",
                                 "RAW Edit and Film Edit", "The panels", "Masks", "Presets", "Exporting",
                                 "The command-line modes", "halvex --export-batch OUT"})
            QVERIFY2(text.contains(QString::fromUtf8(part)), part);
        // Each command stands whole on its own line, never broken inside an
        // option's name; and the guide promises only what the window offers.
        const QStringList lines = raw.split('\n');
        for (const char *command :
             {"halvex --denoise-dng 60 IMG_4711.CR2", "halvex --superscale-dng 1 IMG_4711.CR2",
              "halvex --orvik-collections import", "halvex --hdr-merge 0 IMG_1.CR2"})
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&](const QString &l) { return l.contains(QString::fromUtf8(command)); }),
                     command);
        QVERIFY(!text.contains("TIFF or DNG"));
        QVERIFY(!text.contains("two cross-processed"));

        QList<QUrl> opened;
        bool viewerStarts = true;
        shell::Launcher recording;
        recording.showItems = [](const QStringList &, std::function<void(bool)> done) { done(false); };
        recording.openUrl = [&](const QUrl &url) {
            opened.append(url);
            return viewerStarts;
        };
        const shell::Launcher was = shell::setLauncher(recording);
        const auto restore = qScopeGuard([&] { shell::setLauncher(was); });
        QStringList boxes;
        const auto answerNextBox = [&] {
            QTimer::singleShot(0, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    boxes.append(box->windowTitle() + " | " + box->text());
                    box->accept();
                }
            });
        };
        const QString noViewer =
            QStringLiteral("Getting Started Guide | No program is set to open PDF files. "
                           "The guide is %1.")
                .arg(pdf);
        const QString notFound =
            QStringLiteral("Getting Started Guide | The guide, Halvex Getting Started.pdf, was "
                           "not found beside the app.");
        answerNextBox();
        guide->trigger();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(pdf)});
        QTest::qWait(0);
        QCOMPARE(boxes, QStringList());
        // No program for PDFs: the box says so.
        viewerStarts = false;
        answerNextBox();
        guide->trigger();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(boxes, QStringList{noViewer});
        // A guide that is not there is not handed on at all.
        QTemporaryDir elsewhere;
        answerNextBox();
        commands::openGuide(&w, elsewhere.path());
        QCOMPARE(opened.size(), 2);
        QCOMPARE(boxes, QStringList({noViewer, notFound}));
    }

    // With no browser to start, Support Halvex says so in the window.
    void supportSaysWhenNoBrowserStarts()
    {
        MainWindow &w = window();
        QTemporaryDir nothing;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", nothing.path().toUtf8());
        QAction *support = nullptr;
        for (QAction *a : w.menuBar()->actions().at(4)->menu()->actions())
            if (a->text() == QStringLiteral("Support Halvex (Leave a &Tip)…"))
                support = a;
        QVERIFY(support);
        QString seen;
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen = box->windowTitle() + " | " + box->text();
                box->accept();
            }
        });
        support->trigger();
        qputenv("PATH", path);
        QVERIFY2(seen.startsWith(QStringLiteral("Support Halvex | No web browser could be started.")),
                 qPrintable(seen));
    }

    // The About text names the version, a contact address and the tip link, in that order.
    void aboutText()
    {
        const QString text = commands::aboutText(QStringLiteral("1.2 <b>"));
        QVERIFY(text.startsWith(QStringLiteral("<b>Halvex</b> 1.2 &lt;b&gt;<br>")));
        const QString contact = QString::fromLatin1(commands::contactAddress);
        QVERIFY(text.contains(
            QStringLiteral("<br><br>Contact: <a href=\"mailto:%1\">%1</a><br>Enjoying Halvex? <a "
                           "href=\"")
                .arg(contact)));
    }

    void walkthroughFromTheHelpMenu()
    {
        MainWindow &w = window();
        w.dock(2)->hide();
        w.setGrid(true);
        w.actionNamed("&Walkthrough")->trigger();
        auto *tour = w.findChild<walkthrough::Overlay *>();
        QVERIFY(tour);
        QCOMPARE(tour->currentIndex(), 0);
        // The tour puts the window into its editing state first.
        QVERIFY(!w.dock(2)->isHidden());
        QCOMPARE(w.viewIndex(), 0);
        // A second start leaves the running tour alone.
        w.startWalkthrough();
        QCOMPARE(w.findChildren<walkthrough::Overlay *>().size(), 1);
        // The third step points at the filmstrip dock.
        tour->showStep(2);
        const QRect strip(w.dock(2)->mapTo(&w, QPoint(0, 0)), w.dock(2)->size());
        // The hole glides there.
        QTRY_VERIFY_WITH_TIMEOUT(tour->holeRect().toAlignedRect().intersects(strip) &&
                                     !tour->holeRect().toAlignedRect().intersects(QRect(0, 0, w.width(), 2)),
                                 2000);
        delete tour;
    }

    // Every step of the tour on the real window: the card holds all of its
    // text, its dots and its check box, and Return moves on one step from
    // wherever the step's preparation left the window.
    void walkthroughCardsAndReturn()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Tour.NEF"));
        const std::size_t steps0 = rig->doc().editHistory().undoList().size();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.startWalkthrough();
        auto *tour = w.findChild<walkthrough::Overlay *>();
        QVERIFY(tour);
        QTRY_COMPARE(tour->currentIndex(), 0);
        QWidget *card = tour->cardWidget();
        auto *box = card->findChild<QCheckBox *>();
        QVERIFY(box);
        QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(QString::number(box->width())));
        const int steps = 22;
        for (int i = 0; i < steps - 1; ++i) {
            QCOMPARE(tour->currentIndex(), i);
            QTest::qWait(260); // the card glides into place; late focus changes land
            const QString where = QStringLiteral("step %1").arg(i + 1);
            QVERIFY2(card->height() >= card->heightForWidth(card->width()), qPrintable(where));
            for (QLabel *label : card->findChildren<QLabel *>())
                if (label->wordWrap() && label->isVisible())
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(where));
            for (QWidget *part : card->findChildren<QWidget *>())
                if (part->isVisible() &&
                    qstrcmp(part->metaObject()->className(), "walkthrough::detail::Dots") == 0)
                    QVERIFY2(part->geometry().right() < card->width() - 10, qPrintable(where));
            // Steps 6 to 10 show Film Edit's controls in Film Edit; the others
            // the picture's own RAW Edit.
            const bool film = i >= 5 && i <= 9;
            QVERIFY2(rig->doc().currentLook().recipe.noFilm == !film, qPrintable(where));
            if (film)
                QTRY_VERIFY2_WITH_TIMEOUT(!tour->holeRect().isEmpty(), qPrintable(where), 2000);
            // Keys go where Qt sends them: to an open popup first.
            QWidget *popup = QApplication::activePopupWidget();
            QWidget *focus =
                popup ? (popup->focusWidget() ? popup->focusWidget() : popup) : QApplication::focusWidget();
            QVERIFY2(focus, qPrintable(where));
            QTest::keyClick(focus, Qt::Key_Return);
            QVERIFY2(tour->currentIndex() == i + 1, qPrintable(where));
        }
        // The visit to Film Edit left no step behind.
        QCOMPARE(rig->doc().editHistory().undoList().size(), steps0);
        delete tour;
        w.setBrowsing(false, false);
        w.setGrid(false);

        // A tour ended on a film step puts the picture back in RAW Edit.
        w.startWalkthrough();
        tour = w.findChild<walkthrough::Overlay *>();
        QVERIFY(tour);
        tour->showStep(6);
        QVERIFY(!rig->doc().currentLook().recipe.noFilm);
        QTest::keyClick(tour, Qt::Key_Escape);
        QTRY_VERIFY(rig->doc().currentLook().recipe.noFilm);
        QCOMPARE(rig->doc().editHistory().undoList().size(), steps0);
        QCOMPARE(rig->doc().editHistory().redoList().size(), std::size_t(0));
    }

    void shortcutRoundTrip()
    {
        appSettings()->setValue("shortcuts/Edit > Redo", "Ctrl+Alt+R");
        {
            WindowRig w(root.path());
            QVERIFY(w.show());
            // The user's key replaces every built-in key: Ctrl+Shift+Z no longer redoes.
            QCOMPARE(w.window->actionNamed("&Redo")->shortcuts(),
                     QList<QKeySequence>{QKeySequence("Ctrl+Alt+R")});
            QCOMPARE(w.window->actionNamed("&Redo")->property("defaultShortcut").value<QKeySequence>(),
                     QKeySequence("Ctrl+Y"));
            // Undo is keyed without its step label.
            QStringList paths;
            for (const auto &entry : w.window->shortcutCommands())
                paths.append(entry.first);
            QVERIFY(paths.contains("Edit > Undo"));
            QVERIFY(paths.contains("View > Picture on White"));
            QVERIFY(paths.contains("Help > Keyboard Shortcuts"));
            QVERIFY(!paths.contains("Presets"));
            w.window->shortcutsDialogRunner = [&](QDialog &dialog) {
                auto *table = dialog.findChild<QTableWidget *>();
                for (int i = 0; i < table->rowCount(); ++i)
                    if (table->item(i, 0)->text() == "View > Picture on White")
                        static_cast<QKeySequenceEdit *>(table->cellWidget(i, 1))
                            ->setKeySequence(QKeySequence("Ctrl+Shift+W, X"));
                    else if (table->item(i, 0)->text() == "Edit > Redo")
                        static_cast<QKeySequenceEdit *>(table->cellWidget(i, 1))
                            ->setKeySequence(QKeySequence("Ctrl+Y"));
                    else if (table->item(i, 0)->text() == "Edit > Turn Left")
                        static_cast<QKeySequenceEdit *>(table->cellWidget(i, 1))->clear();
                    else if (table->item(i, 0)->text() == "Edit > Turn Right")
                        static_cast<QKeySequenceEdit *>(table->cellWidget(i, 1))
                            ->setKeySequence(QKeySequence("Ctrl+Alt+T"));
                return int(QDialog::Accepted);
            };
            w.window->shortcutsDialog();
            // A cleared key leaves no second built-in key behind; a new key is the only one;
            // the built-in key given back brings all of them back; an untouched row keeps both.
            QVERIFY(w.window->actionNamed("Turn &Left")->shortcuts().isEmpty());
            QCOMPARE(w.window->actionNamed("Turn R&ight")->shortcuts(),
                     QList<QKeySequence>{QKeySequence("Ctrl+Alt+T")});
            QCOMPARE(w.window->actionNamed("&Redo")->shortcuts(),
                     QList<QKeySequence>({QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
            QCOMPARE(w.window->actionNamed("Zoom &In")->shortcuts(),
                     QList<QKeySequence>({QKeySequence("Ctrl+="), QKeySequence("Ctrl++")}));
            QCOMPARE(appSettings()->value("shortcuts/Edit > Turn Left").toString(), QString());
            QVERIFY(appSettings()->contains("shortcuts/Edit > Turn Left"));
            QCOMPARE(appSettings()->value("shortcuts/View > Picture on White").toString(),
                     QStringLiteral("Ctrl+Shift+W"));
            // Back to its built-in key: the entry goes.
            QVERIFY(!appSettings()->contains("shortcuts/Edit > Redo"));
        }
        WindowRig w(root.path());
        QVERIFY(w.show());
        QCOMPARE(w.window->actionNamed("Picture on &White")->shortcut(), QKeySequence("Ctrl+Shift+W"));
        QVERIFY(w.window->actionNamed("Turn &Left")->shortcuts().isEmpty());
        QCOMPARE(w.window->actionNamed("Turn R&ight")->shortcuts(),
                 QList<QKeySequence>{QKeySequence("Ctrl+Alt+T")});
        QCOMPARE(shortcutpaths::plainActionText("A && B…"), QStringLiteral("A  B"));
    }

    void cleanup() { endCase(); }
};

QTEST_MAIN(MainWindowDialogsTest)
#include "tst_mainwindow_dialogs.moc"
