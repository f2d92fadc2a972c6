// The model download against our own loopback server and an injected
// catalog: plain files and archives land, every failure leaves nothing
// behind and says what the user is told.

#include "HttpServer.h"

#include "ai/ModelCatalog.h"
#include "ai/ModelDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

#include <zip.h>

using namespace aitools;

Q_DECLARE_METATYPE(HttpRoute)

namespace {

QByteArray bytes(int size, char seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(seed + i * 7 + (i >> 5));
    return out;
}

QString sha(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// An archive of the entries, deflated, made in memory.
QByteArray archiveOf(const QList<QPair<QString, QByteArray>> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(memory); // kept past zip_close to read the archive back
    zip_t *archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    for (const auto &[name, data] : entries) {
        zip_source_t *member = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        zip_file_add(archive, name.toUtf8().constData(), member, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    QByteArray out;
    zip_stat_t stat;
    if (zip_source_stat(memory, &stat) == 0 && zip_source_open(memory) == 0) {
        out.resize(qsizetype(stat.size));
        out.resize(qsizetype(std::max<zip_int64_t>(0, zip_source_read(memory, out.data(), stat.size))));
        zip_source_close(memory);
    }
    zip_source_free(memory);
    zip_error_fini(&error);
    return out;
}

// Records what the user would see.
struct RecordingFront : DownloadFront {
    bool answer = true;
    bool cancelWhileLoading = false;
    QStringList questions, warnings, labels;
    QList<int> values;
    std::function<void()> cancel;

    bool ask(const QString &text) override
    {
        questions << text;
        return answer;
    }
    void started(const QString &label) override { labels << label; }
    void setCancel(const std::function<void()> &c) override
    {
        cancel = c;
        // The user presses Cancel while the transfer hangs.
        if (cancelWhileLoading && c)
            QTimer::singleShot(200, [this] {
                if (cancel)
                    cancel();
            });
    }
    void progress(int permille) override { values << permille; }
    void finished() override {}
    void warn(const QString &text) override { warnings << text; }
    void cannotFetch(const QString &text, const QString &folder) override
    {
        warnings << text;
        folders << folder;
    }
    QStringList folders;
};

// Runs a fetch to its end on this thread's event loop; its outcome.
bool fetched(const QString &id, DownloadFront &front, bool ask, const QList<ModelInfo> &catalog,
             const QString &folder)
{
    std::optional<bool> ended;
    fetchModel(id, front, ask, catalog, folder, [&](bool ok) { ended = ok; });
    (void)QTest::qWaitFor([&] { return ended.has_value(); }, 20000);
    return ended.value_or(false);
}

QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

const QString mismatch =
    "The downloaded file was not the one expected (its size or checksum differs), so it was "
    "not kept. Please try again later.";

} // namespace

class TestAiDownload : public QObject {
    Q_OBJECT

private slots:
    void init();
    void plainFilesAndArchiveLand();
    void installedModelAsksNothing();
    void failuresLeaveNothingBehind_data();
    void failuresLeaveNothingBehind();
    void cancelStopsQuietly();
    void unknownIdOrNoAnswerStops();
    void unconfirmedFilesAreNeverFetched();
    void catalogMatchesItsOwnRules();

private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<HttpServer> server_;
    const QByteArray plainA_ = bytes(3000, 'a');
    const QByteArray plainB_ = bytes(5000, 'b');
    const QByteArray member1_ = bytes(1200, 'm');
    const QByteArray member2_ = bytes(40, 'c');
};

void TestAiDownload::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    server_ = std::make_unique<HttpServer>();
}

void TestAiDownload::plainFilesAndArchiveLand()
{
    const QByteArray archive = archiveOf({{"pack/model.onnx", member1_}, {"pack/config.json", member2_}});
    server_->routes["a"] = {200, plainA_};
    server_->routes["b"] = {200, plainB_};
    server_->routes["zip"] = {200, archive};
    const QList<ModelInfo> catalog{
        {"three",
         "Three files",
         "MIT",
         "here",
         {{"x/a.bin", server_->url("a"), plainA_.size(), sha(plainA_), {}},
          {"x/b.bin", server_->url("b"), plainB_.size(), sha(plainB_), {}},
          {"pack/pack.verudaz",
           server_->url("zip"),
           archive.size(),
           sha(archive),
           {{"pack/model.onnx", member1_.size()}, {"pack/config.json", member2_.size()}}}}}};
    // One of the three is installed already: only the other two are fetched.
    QDir().mkpath(folder_->path() + "/x");
    QFile a(folder_->path() + "/x/a.bin");
    QVERIFY(a.open(QIODevice::WriteOnly) && a.write(plainA_) == plainA_.size());
    a.close();

    RecordingFront front;
    QVERIFY(fetched("three", front, true, catalog, folder_->path()));
    QCOMPARE(server_->requestHeads.size(), 2);
    QCOMPARE(front.warnings, QStringList());
    QCOMPARE(front.questions.size(), 1);
    QVERIFY(
        front.questions[0].startsWith("This AI mask needs a model Halvex does not include. Download it now?"
                                      "\n\nThree files\nSize: "));
    QCOMPARE(front.labels, QStringList{"Downloading Three files…"});
    QCOMPARE(front.values.first(), 0);
    QCOMPARE(front.values.last(), 1000);
    QVERIFY(std::is_sorted(front.values.begin(), front.values.end()));
    QCOMPARE(filesBelow(folder_->path()),
             (QStringList{"pack/config.json", "pack/model.onnx", "x/a.bin", "x/b.bin"}));
    QFile model(folder_->path() + "/pack/model.onnx");
    QVERIFY(model.open(QIODevice::ReadOnly));
    QCOMPARE(model.readAll(), member1_);
}

void TestAiDownload::installedModelAsksNothing()
{
    QDir().mkpath(folder_->path() + "/x");
    QFile a(folder_->path() + "/x/a.bin");
    QVERIFY(a.open(QIODevice::WriteOnly) && a.write(plainA_) == plainA_.size());
    a.close();
    const QList<ModelInfo> catalog{{"one", "One", "MIT", "here", {{"x/a.bin", "", plainA_.size(), "", {}}}}};
    RecordingFront front;
    QVERIFY(fetched("one", front, true, catalog, folder_->path()));
    QVERIFY(front.questions.isEmpty() && front.labels.isEmpty() && front.warnings.isEmpty());
    QCOMPARE(server_->requestHeads.size(), 0);
    // A file of another size counts as missing.
    const QList<ModelInfo> bigger{
        {"one", "One", "MIT", "here", {{"x/a.bin", "", plainA_.size() + 1, "", {}}}}};
    QVERIFY(!ModelFile(bigger[0].files[0]).isInstalled(folder_->path()));
}

void TestAiDownload::failuresLeaveNothingBehind_data()
{
    QTest::addColumn<HttpRoute>("route");
    QTest::addColumn<QStringList>("members"); // empty for a plain file
    QTest::addColumn<QString>("warning");
    const QByteArray other = bytes(plainA_.size(), 'z');
    const QString unpackText = "The model's files could not be unpacked into %1.";
    QTest::newRow("other content, right size") << HttpRoute{200, other} << QStringList() << mismatch;
    QTest::newRow("short file") << HttpRoute{200, plainA_.left(100)} << QStringList() << mismatch;
    QTest::newRow("longer than the catalog says")
        << HttpRoute{200, plainA_ + bytes(100000, 'q')} << QStringList() << mismatch;
    QTest::newRow("404") << HttpRoute{404, "gone"} << QStringList() << "The download failed: ";
    QTest::newRow("not an archive") << HttpRoute{200, plainA_} << QStringList{"pack/model.onnx"}
                                    << unpackText;
    QTest::newRow("entries without the folder") << HttpRoute{200, archiveOf({{"model.onnx", member1_}})}
                                                << QStringList{"pack/model.onnx"} << unpackText;
    QTest::newRow("entry of another length") << HttpRoute{200, archiveOf({{"pack/model.onnx", member2_}})}
                                             << QStringList{"pack/model.onnx"} << unpackText;
}

void TestAiDownload::failuresLeaveNothingBehind()
{
    QFETCH(HttpRoute, route);
    QFETCH(QStringList, members);
    QFETCH(QString, warning);
    server_->routes["file"] = route;
    // The catalog names the bytes that should have come; for an archive, the
    // served bytes themselves (so that only the unpacking can fail).
    ModelFile file{"pack/pack.bin", server_->url("file"), plainA_.size(), sha(plainA_), {}};
    if (!members.isEmpty()) {
        file = {"pack/pack.verudaz",
                server_->url("file"),
                route.body.size(),
                sha(route.body),
                {{members[0], member1_.size()}}};
    }
    const QList<ModelInfo> catalog{{"denoise", "Denoiser", "GPL-3.0", "here", {file}}};
    RecordingFront front;
    QVERIFY(!fetched("denoise", front, false, catalog, folder_->path()));
    QVERIFY(front.questions.isEmpty()); // ask false: no question, warnings still shown
    QCOMPARE(front.warnings.size(), 1);
    if (warning.contains("%1"))
        warning = warning.arg(QDir::toNativeSeparators(folder_->path()));
    QVERIFY2(front.warnings[0].startsWith(warning), qPrintable(front.warnings[0]));
    QCOMPARE(filesBelow(folder_->path()), QStringList());
}

void TestAiDownload::cancelStopsQuietly()
{
    server_->routes["slow"] = {.body = plainA_, .stall = true};
    const QList<ModelInfo> catalog{
        {"remove",
         "Remover",
         "MIT",
         "here",
         {{"lama/lama.onnx", server_->url("slow"), plainA_.size(), sha(plainA_), {}}}}};
    RecordingFront front;
    front.cancelWhileLoading = true;
    QVERIFY(!fetched("remove", front, false, catalog, folder_->path()));
    QVERIFY(front.warnings.isEmpty());
    QCOMPARE(filesBelow(folder_->path()), QStringList());
}

void TestAiDownload::unknownIdOrNoAnswerStops()
{
    const QList<ModelInfo> catalog{
        {"sky", "Sky", "MIT", "here", {{"sky/sky.onnx", server_->url("a"), 10, QString(64, 'a'), {}}}}};
    RecordingFront front;
    QVERIFY(!fetched("Sky", front, true, catalog, folder_->path())); // ids are case-sensitive
    QVERIFY(front.questions.isEmpty());
    front.answer = false;
    QVERIFY(!fetched("sky", front, true, catalog, folder_->path()));
    QCOMPARE(front.questions.size(), 1);
    QVERIFY(front.labels.isEmpty() && front.warnings.isEmpty());
    QCOMPARE(server_->requestHeads.size(), 0);
}

// Told that the model is missing and cannot be fetched, never asked to
// download it; told which tool, where the files go and which are missing
// there, each with the size it must have.
void TestAiDownload::unconfirmedFilesAreNeverFetched()
{
    const QString folder = folder_->path();
    const QList<ModelInfo> catalog{
        {"sky", "Sky", "MIT", "here", {{"sky/sky.onnx", server_->url("a"), 10, "", {}}}},
        {"upscale",
         "Scale",
         "MIT",
         "here",
         {{"up/up.verudaz",
           server_->url("zip"),
           5000,
           "",
           {{"up/model_x2.onnx", 1234567}, {"up/config.json", 4}}}}}};
    // One member in place: only the other is asked for.
    QDir().mkpath(folder + "/up");
    QFile config(folder + "/up/config.json");
    QVERIFY(config.open(QIODevice::WriteOnly) && config.write("{}\n\n") == 4);
    config.close();

    RecordingFront front;
    QVERIFY(!fetched("sky", front, true, catalog, folder));
    QVERIFY(!fetched("upscale", front, true, catalog, folder));
    QVERIFY(front.questions.isEmpty());
    const QString advice = "If you have the model, put these files, of exactly these sizes, in the AI models "
                           "folder and try again:\n";
    QCOMPARE(front.warnings,
             (QStringList{
                 "This AI mask needs a model Halvex does not include, and this build has no confirmed "
                 "address and checksum for the files of \"sky\", so it cannot download them.\n\n" +
                     advice + "sky/sky.onnx (10 bytes)\n\nThe AI models folder is\n" + folder,
                 "Super Scale needs a model Halvex does not include, and this build has no confirmed "
                 "address and checksum for the files of \"upscale\", so it cannot download them.\n\n" +
                     advice + "up/model_x2.onnx (1,234,567 bytes)\n\nThe AI models folder is\n" + folder}));
    QCOMPARE(front.folders, (QStringList{folder, folder}));
    QCOMPARE(server_->requestHeads.size(), 0);
}

void TestAiDownload::catalogMatchesItsOwnRules()
{
    QStringList ids;
    for (const ModelInfo &model : modelCatalog()) {
        ids << model.id;
        for (const ModelFile &file : model.files) {
            QVERIFY(!file.path.contains('\\'));
            // A download is either fully confirmed or refused, never half.
            QCOMPARE(file.url.isEmpty(), file.sha256.isEmpty());
            for (const QChar c : file.sha256)
                QVERIFY(QStringLiteral("0123456789abcdef").contains(c));
        }
    }
    QCOMPARE(ids, (QStringList{"sky", "people", "subject", "object", "remove", "denoise", "upscale",
                               "upscale-clean"}));
    const ModelInfo &sky = modelCatalog()[0];
    QVERIFY(downloadQuestion(sky, 175997079, "/m").contains("\nSize: 168 MiB\n"));
    // Each tool asks in its own name.
    const QStringList askers{"This AI mask",     "This AI mask",  "This AI mask", "This AI mask",
                             "Removing with AI", "Noise removal", "Super Scale",  "Super Scale"};
    for (qsizetype i = 0; i < askers.size(); ++i)
        QVERIFY(downloadQuestion(modelCatalog()[i], 1, "/m").startsWith(askers[i] + " needs a model "));
}

QTEST_GUILESS_MAIN(TestAiDownload)
#include "tst_aidownload.moc"
