// The metadata editor, the metadata form and the rename preview on copies of
// our own JPEGs, written by the real ExifTool and read back with
// "exiftool -j".

#include "library/IsolatedFolders.h"
#include "ui/dialogs/DialogDriver.h"

#include "library/BatchRename.h"
#include "library/MetadataSaveJobs.h"
#include "library/MetadataWriter.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/MetadataEditor.h"
#include "ui/library/MetadataForm.h"
#include "ui/library/RenameDialog.h"
#include "ui/library/SaveBoxes.h"

#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Paints a plain 64 by 48 JPEG at folder/name and hands the tags to one ExifTool run as its own
// arguments. With an empty tag list the tool is not started at all, which saves its start-up time
// for tests that only need a file.
QString picture(const QString &folder, const QString &name, const QStringList &tags)
{
    const QString path = folder + "/" + name;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(path, "JPEG");
    if (!tags.isEmpty()) {
        QProcess tool;
        // Without -overwrite_original ExifTool would leave a "_original" copy beside each picture,
        // in folders that the tests hand to a Filmstrip. The path goes last, after all the tags.
        tool.start("exiftool", QStringList{"-q", "-overwrite_original"} + tags + QStringList{path});
        tool.waitForFinished(60000);
    }
    return path;
}

QJsonObject readBack(const QString &path)
{
    QProcess tool;
    tool.start("exiftool", {"-j", "-n", path});
    tool.waitForFinished(60000);
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
}

// One ExifTool run for several pictures (each run costs the tool's start).
QJsonArray readBackAll(const QStringList &paths)
{
    QProcess tool;
    // Naming -Title keeps the answer to that tag and the source file, so the objects returned here
    // hold no other metadata to compare.
    tool.start("exiftool", QStringList{"-j", "-n", "-Title"} + paths);
    tool.waitForFinished(60000);
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
}

// ExifTool prints a list tag with a single item as a plain string and one with several as an
// array: the keyword x comes as "x", x and y as ["x","y"]. Both forms end as one list, and a
// missing tag gives an empty one.
QStringList subjects(const QJsonObject &tags)
{
    const QJsonValue subject = tags.value("Subject");
    if (subject.isString())
        return {subject.toString()};
    QStringList out;
    // An item such as 2024 is printed as a bare JSON number, for which QJsonValue::toString()
    // would give an empty string. Going through QVariant turns it into text.
    for (const QJsonValue &value : subject.toArray())
        out.append(value.toVariant().toString());
    return out;
}

} // namespace

// Each test works in a QTemporaryDir of its own that goes away with its pictures when the slot
// ends, so the tests can run alone or in another order.
class MetadataViewsTest : public QObject {
    Q_OBJECT
    IsolatedFolders m_folders;

private slots:
    // Qt Test calls this before every test, and a skip here skips the test that would follow. A
    // machine without the tool therefore reports skips, not failures, for the rename preview as
    // well, although its pictures carry no tags.
    void init()
    {
        if (!metadata::hasExifTool())
            QSKIP("ExifTool is not installed");
    }

    // Three editors work one after the other on the same two files: the first changes nothing, the
    // second only the title of a, the third only the keywords of both. Each save is read back from
    // disk together with a row that was not touched. The blocks build on each other, so their
    // order counts.
    void editorWritesOnlyChangedRows()
    {
        QTemporaryDir dir;
        const QString a = picture(
            dir.path(), "a.jpg", {"-XMP-dc:Title=Harbour", "-XMP-dc:Subject=sea", "-XMP-xmp:Label=Approved"});
        const QString b = picture(dir.path(), "b.jpg", {"-XMP-dc:Title=Harbour", "-XMP-dc:Subject=sky"});
        {
            MetadataEditor editor({a, b}, {{"keywords", {"London", "Lome"}}});
            QCOMPARE(editor.windowTitle(), QString("Metadata: 2 pictures"));
            auto *title = qobject_cast<QLineEdit *>(editor.editorFor("title"));
            auto *keywords = qobject_cast<QLineEdit *>(editor.editorFor("keywords"));
            auto *label = qobject_cast<QComboBox *>(editor.editorFor("label"));
            // Both files hold the same title, so it is shown as it is. Keywords differ (sea and
            // sky) and only a has a label, so those two rows are mixed: a line edit shows that as
            // empty text with a placeholder, the combo box as an entry with its own data.
            QCOMPARE(title->text(), QString("Harbour"));
            QCOMPARE(keywords->text(), QString());
            QCOMPARE(keywords->placeholderText(), QString("Mixed"));
            QCOMPARE(label->currentData().toString(), QString("(mixed)"));
            // Nothing changed: accepted, nothing written.
            QSignalSpy written(&editor, &MetadataEditor::written);
            editor.saveButtonNow()->click();
            QCOMPARE(editor.result(), int(QDialog::Accepted));
            QCOMPARE(written.size(), 0);
        }
        {
            // One picture whose label is none of the choices: it stays.
            MetadataEditor editor({a}, {});
            QCOMPARE(editor.windowTitle(), QString("Metadata: a.jpg"));
            QCOMPARE(qobject_cast<QComboBox *>(editor.editorFor("label"))->currentData().toString(),
                     QString());
            qobject_cast<QLineEdit *>(editor.editorFor("title"))->setText("Quay");
            QSignalSpy written(&editor, &MetadataEditor::written);
            editor.saveButtonNow()->click();
            // The write goes on after click() returns. The status is read before the event loop
            // turns again, and the files may be read only once written() has arrived.
            QCOMPARE(editor.statusText(), QString("Saving…"));
            QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 30000);
            const QJsonObject tags = readBack(a);
            QCOMPARE(tags.value("Title").toString(), QString("Quay"));
            QCOMPARE(tags.value("Label").toString(), QString("Approved"));
        }
        {
            MetadataEditor editor({a, b}, {});
            // Split at the commas this gives " x", " ", "y " and an empty piece. Trimming them and
            // dropping the blank ones leaves x and y, the two subjects expected below.
            qobject_cast<QLineEdit *>(editor.editorFor("keywords"))->setText(" x, ,y ,");
            QSignalSpy written(&editor, &MetadataEditor::written);
            editor.saveButtonNow()->click();
            QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 30000);
            // The two pictures are reported together: one signal whose first argument lists two
            // entries, not one signal for each file.
            QCOMPARE(written[0][0].toStringList().size(), 2);
            QCOMPARE(subjects(readBack(a)), QStringList({"x", "y"}));
            QCOMPARE(subjects(readBack(b)), QStringList({"x", "y"}));
            QCOMPARE(readBack(b).value("Title").toString(), QString("Harbour"));
        }
    }

    // The window is never shown here, so editingFinished is emitted by hand in place of leaving
    // the field. Rows are saved one at a time in the background, and the outcome is read from the
    // status line.
    void formCommitsRowsAndChecksGps()
    {
        QTemporaryDir dir;
        QStringList four;
        for (int i = 0; i < 4; ++i)
            four.append(
                picture(dir.path(), QString("p%1.jpg").arg(i), {QString("-XMP-dc:Title=T%1").arg(i % 2)}));
        Filmstrip strip;
        strip.setSubfolders(false);
        strip.setFolder(dir.path());
        MetadataForm form(&strip);
        form.setPictures({four[0]});
        QCOMPARE(form.introText(), QString());

        // GPS out of range: the red line, nothing written.
        auto *gps = qobject_cast<QLineEdit *>(form.editorFor("gps"));
        // A latitude ends at 90, while 10 is a fine longitude, so the first number alone must
        // cause the refusal. The next value, 41.4610, fails for another reason: the second number
        // is missing.
        gps->setText("91, 10");
        emit gps->editingFinished();
        QVERIFY(form.statusText().contains("GPS takes two numbers, as 41.4610, -80.8063."));
        gps->setText("41.4610");
        emit gps->editingFinished();
        QVERIFY(form.statusText().contains("GPS takes two numbers"));

        // The strip's re-read after a save refills the form and clears the
        // line: hold its signals back to read the outcome.
        strip.blockSignals(true);
        gps->setText("41.4610, -80.8063");
        emit gps->editingFinished();
        QCOMPARE(form.statusText(), QString("Saving…"));
        QTRY_COMPARE_WITH_TIMEOUT(form.statusText(), QString("Saved to 1 file."), 30000);
        const QJsonObject tags = readBack(four[0]);
        // QCOMPARE allows doubles a tiny relative difference, so the trip through text and the
        // file's own number format does not fail the test.
        QCOMPARE(tags.value("GPSLatitude").toDouble(), 41.4610);
        QCOMPARE(tags.value("GPSLongitude").toDouble(), -80.8063);

        // The form gets the strip's signals again while it is refilled with four pictures. They
        // are held back a second time only around the next save, whose status line would otherwise
        // be cleared too.
        strip.blockSignals(false);
        // Four pictures, two titles: the row is mixed; a new title goes to all four.
        form.setPictures(four);
        QVERIFY(form.introText().contains("4 pictures."));
        auto *title = qobject_cast<QLineEdit *>(form.editorFor("title"));
        QCOMPARE(title->placeholderText(), QString("Mixed"));
        emit title->editingFinished(); // left empty: nothing
        // An empty status shows that leaving a mixed row untouched starts no save. If it did, the
        // empty text would wipe T0 and T1 from the files.
        QCOMPARE(form.statusText(), QString());
        strip.blockSignals(true);
        title->setText("Pier");
        emit title->editingFinished();
        QTRY_COMPARE_WITH_TIMEOUT(form.statusText(), QString("Saved to 4 files."), 30000);
        const QJsonArray titles = readBackAll(four);
        QCOMPARE(titles.size(), 4);
        for (const QJsonValue &tags : titles)
            QCOMPARE(tags.toObject().value("Title").toString(), QString("Pier"));
    }

    // A typed value that was not saved does not stay in its row: after
    // "Keep the files'" on a conflict, and after a write ExifTool refused,
    // the row shows what the file holds, also while it has the focus.
    void formShowsTheFilesAfterAnUnsavedValue()
    {
        QTemporaryDir dir;
        const QString a = picture(dir.path(), "a.jpg", {"-XMP-dc:Title=Harbour"});
        const QString broken = dir.filePath("broken.jpg");
        {
            // The inner block makes the QFile flush and close before the strip or ExifTool opens
            // the same path.
            QFile file(broken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a JPEG at all, so ExifTool writes nothing into it");
        }
        // The questions the window asks, as message boxes.
        metadata::setSavePrompts(saveboxes::messageBoxes());
        // The prompts belong to no object and would outlast this test, also when a failed check
        // returns early. The guard is declared before the window, so it runs after the window and
        // the form in it are destroyed.
        const auto quiet = qScopeGuard([] { metadata::setSavePrompts(nullptr); });
        QWidget window;
        auto *strip = new Filmstrip(&window);
        strip->setSubfolders(false);
        strip->setFolder(dir.path());
        auto *form = new MetadataForm(strip, &window);
        window.show();
        window.activateWindow();
        // A widget gets the keyboard focus only in the active window, and this test checks the
        // focus itself.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The strip's own reading of the folder, which the form's saves compare with.
        QTRY_VERIFY_WITH_TIMEOUT(strip->facts().contains(a), 20000);
        form->setPictures({a});
        auto *title = qobject_cast<QLineEdit *>(form->editorFor("title"));
        QCOMPARE(title->text(), QString("Harbour"));

        // Another program retitles the picture; the user, not knowing, types.
        QProcess tool;
        // Now three values are in play: the strip has read Harbour, the file holds Quay and the
        // user types Pier. The save can tell a conflict only because the strip's value no longer
        // matches the file.
        tool.start("exiftool", {"-q", "-overwrite_original", "-XMP-dc:Title=Quay", a});
        QVERIFY(tool.waitForFinished(60000));
        // The box appears while the test is waiting further down, so its answer has to be lined up
        // before Return is pressed.
        const std::shared_ptr<std::vector<SeenBox>> boxes = answerBoxes({"Keep the files'"});
        title->setFocus();
        title->setText("Pier");
        // setText() alone never emits editingFinished. It takes the key press to commit the row.
        QTest::keyClick(title, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(boxes->at(0).seen, 30000);
        QCOMPARE(boxes->at(0).title, QString("Changed in another app"));
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QString("Quay"), 30000);
        QCOMPARE(readBack(a).value("Title").toString(), QString("Quay"));

        // The failure only logged (no box takes the focus away): the row,
        // still focused, goes back to the file's empty title.
        metadata::setSavePrompts(nullptr);
        form->setPictures({broken});
        // The message box took the activation away from the window. Without getting it back, the
        // focus checks below would fail whatever the form does.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        title->setFocus();
        QVERIFY(title->hasFocus());
        title->setText("Pier");
        QTest::keyClick(title, Qt::Key_Return);
        // The row held Pier a moment ago, so the wait ends only when the form has put the empty
        // title back. The focus check after it shows that the refill did not depend on leaving the
        // field.
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QString(), 30000);
        QVERIFY(title->hasFocus());
    }

    // Changes made by other programs reach the window: the form shown again
    // reads the file again, ↻ lists a new file and refreshes the form, and
    // a write the real ExifTool refuses is told in plain words.
    void outsideChangesReachTheFormAndStrip()
    {
        QTemporaryDir dir;
        const QString a = picture(dir.path(), "a.jpg", {"-XMP-dc:Title=Harbour"});
        metadata::setSavePrompts(saveboxes::messageBoxes());
        const auto quiet = qScopeGuard([] { metadata::setSavePrompts(nullptr); });
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *strip = new Filmstrip(&window);
        strip->setSubfolders(false);
        strip->setFolder(dir.path());
        auto *form = new MetadataForm(strip, &window);
        layout->addWidget(strip);
        layout->addWidget(form);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(strip->facts().contains(a), 20000);
        form->setPictures({a});
        auto *title = qobject_cast<QLineEdit *>(form->editorFor("title"));
        QCOMPARE(title->text(), QString("Harbour"));

        // Plays the other program. A failed QVERIFY in here leaves only the lambda, not the test,
        // which is also why the lambda returns nothing.
        auto retitle = [](const QString &path, const QString &value) {
            QProcess tool;
            tool.start("exiftool", {"-q", "-overwrite_original", "-XMP-dc:Title=" + value, path});
            QVERIFY(tool.waitForFinished(60000));
            // A later modification time than the one read, on any file system.
            QFile file(path);
            // ReadWrite keeps the content: opening with WriteOnly alone would truncate the picture
            // just written. The file must be open for setFileTime() to work.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(
                file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        };
        retitle(a, "Quay");
        // The form is not given its pictures again, so being shown is the only thing that can make
        // it read Quay.
        form->hide();
        form->show();
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QString("Quay"), 20000);

        retitle(a, "Dock");
        const QString b = picture(dir.path(), "b.jpg", {});
        // The new picture is already on disk but the strip still lists only a, so the longer list
        // below is the work of the button.
        QCOMPARE(strip->shownPaths(), QStringList{a});
        QToolButton *refresh = nullptr;
        // The button is known only by its text. If that text changes, refresh stays null and the
        // check below stops the test before the click.
        for (QToolButton *button : strip->findChildren<QToolButton *>())
            if (button->text() == QString("↻"))
                refresh = button;
        QVERIFY(refresh);
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(strip->shownPaths(), (QStringList{a, b}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QString("Dock"), 20000);

        const QString broken = dir.filePath("broken.jpg");
        {
            QFile file(broken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a JPEG at all, so ExifTool writes nothing into it");
        }
        // The strip was last refreshed before this file existed, so the form is handed the path
        // directly.
        form->setPictures({broken});
        const std::shared_ptr<std::vector<SeenBox>> boxes = answerBoxes({"OK"});
        title->setFocus();
        title->setText("Pier");
        QTest::keyClick(title, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(boxes->at(0).seen, 30000);
        // The last part is ExifTool's own reason, which depends on the content written above:
        // plain text is what makes it say TXT. Other bytes in that file would change the expected
        // message.
        QCOMPARE(boxes->at(0).text,
                 QString("A picture was not saved as asked:\n\nbroken.jpg: ExifTool could not "
                         "write it: Not a valid JPG (looks more like a TXT)"));
    }

    // Return in a field commits it and goes no further: the browse view
    // around the form would open the picture for editing.
    void returnStaysInTheForm()
    {
        // Stands for the view around the form. Qt passes a key press that a child ignores on to
        // its parent, so each press that gets past the form is counted here.
        struct Around : QWidget {
            int keys = 0;
            void keyPressEvent(QKeyEvent *) override { ++keys; }
        } around;
        QTemporaryDir dir;
        const QString one = picture(dir.path(), "k.jpg", {});
        Filmstrip strip;
        auto *form = new MetadataForm(&strip, &around);
        form->setPictures({one});
        auto *keywords = qobject_cast<QLineEdit *>(form->editorFor("keywords"));
        QVERIFY(keywords);
        QSignalSpy finished(keywords, &QLineEdit::editingFinished);
        QTest::keyClick(keywords, Qt::Key_Return);
        // Exactly one signal: Return must commit the field, and must not commit it twice.
        QCOMPARE(finished.size(), 1);
        // Key_Enter is the key on the number pad, a different code from Key_Return, and has to be
        // held back as well. The count is read after both.
        QTest::keyClick(keywords, Qt::Key_Enter);
        QCOMPARE(around.keys, 0);
    }

    // The same pictures go through four patterns. A name can be taken in two ways: by an earlier
    // row of the same preview or by another file on disk.
    void renamePreviewMarksTakenNames()
    {
        QTemporaryDir dir;
        const QString a = picture(dir.path(), "a.jpg", {});
        const QString b = picture(dir.path(), "b.jpg", {});
        picture(dir.path(), "kept.jpg", {});
        QList<QPair<QString, QString>> pairs;
        // Both pictures would become trip.jpg. The first row gets the name and the second is
        // marked, although no trip.jpg exists on disk. The pairs still list the second picture
        // with its full target path.
        const QList<RenamePreviewRow> same = renamePreview({a, b}, "trip", 1, &pairs);
        QCOMPARE(same.size(), 2);
        QVERIFY(!same[0].taken);
        QVERIFY(same[1].taken);
        QCOMPARE(pairs[1].second, dir.path() + "/trip.jpg");
        // The pattern gives each picture its present name. Those files do exist, but each is the
        // picture itself, so neither counts as taken.
        const QList<RenamePreviewRow> existing = renamePreview({a, b}, "{name}", 1, nullptr);
        QVERIFY(!existing[0].taken && !existing[1].taken);
        QVERIFY(renamePreview({a}, "kept", 1, nullptr)[0].taken);
        // Counting starts at 7, so a gets 7 and b gets 8, padded to three digits: "x 008.jpg".
        QCOMPARE(renamePreview({a, b}, "x {n}", 7, nullptr)[1].willBe, QString("x 008.jpg"));
    }
};

QTEST_MAIN(MetadataViewsTest)
#include "tst_metadataviews.moc"
