// Import from and send to a large generated catalog database, and the merge
// of picture lists, each on the calling thread as the program runs them.
#include "library/collections/Catalog.h"
#include "library/collections/Report.h"
#include "library/collections/Store.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Rows get the ids 1000 to 100,999. The send benchmark looks for the photos numbered 20,000 to
// 20,999, so a count below 21,000 would leave it pictures the catalog lacks.
constexpr int kPhotos = 100'000;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

void exec(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

// The test catalog's tables, 100,000 more photos in 200 folders, keywords,
// one plain collection of 5,000 and 20 smart collections.
QString bigCatalog()
{
    // The lambda runs once per process, however often a benchmark function is called again, and
    // the benchmarks ask for the path before their timed loops, so building the catalog is not
    // measured.
    static const QString path = [] {
        const QString file = folder().filePath("big.db");
        {
            // The connection and its query live in this inner block because Qt wants both gone
            // before removeDatabase drops the name.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make");
            db.setDatabaseName(file);
            db.open();
            QSqlQuery q(db);
            QFile script(HALVEX_CATALOG_SCRIPT);
            script.open(QIODevice::ReadOnly);
            QStringList lines;
            for (const QString &line : QString::fromUtf8(script.readAll()).split('\n'))
                if (!line.startsWith("--"))
                    lines << line;
            for (const QString &statement : lines.join('\n').split(";\n"))
                if (!statement.trimmed().isEmpty())
                    exec(q, statement);
            // The catalog program finds its photos by path.
            exec(q, "CREATE INDEX photos_path ON photos(path COLLATE NOCASE)");
            // Collection 2 must survive this, since the 5,000 pictures are put into it below; the
            // count of 23 in the import benchmark also rests on what stays here plus the 20 smart
            // collections.
            exec(q, "DELETE FROM collections WHERE id > 3");
            db.transaction();
            q.prepare(
                "INSERT INTO photos(id, path, sort_date, kind, folder_id, root_id, camera, rating, label, "
                "category, date_taken, aperture, width, height, orientation, gps_lat) "
                "VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 6000, 4000, ?, ?)");
            const char *labels[] = {"Red", "Blue", "Green", "Yellow", nullptr};
            const char *cameras[] = {"Nikon Z6", "Canon R5", "Fuji X-T5", "Sony A7"};
            const char *suffixes[] = {"nef", "cr3", "jpg", "raf", "arw"};
            for (int i = 0; i < kPhotos; ++i) {
                const int id = 1000 + i;
                const QString day = QString("2024-%1-%2")
                                        .arg(1 + i % 12, 2, 10, QChar('0'))
                                        .arg(1 + i % 28, 2, 10, QChar('0'));
                // Values bind by position, so these thirteen calls must keep the order of the
                // question marks above; root_id, width and height are literals there and take no
                // value.
                q.addBindValue(id);
                q.addBindValue(
                    QString("C:\\Photos\\F%1\\IMG_%2.%3").arg(i % 200).arg(i).arg(suffixes[i % 5]));
                q.addBindValue(day);
                // i % 5 == 2 is also the index of "jpg" in suffixes, so kind and file name agree.
                q.addBindValue(i % 5 == 2 ? 2 : 1);
                // Matches the folder rows added after the loop: photo 20,003 lies in F3 and has
                // folder_id 103.
                q.addBindValue(100 + i % 200);
                q.addBindValue(cameras[i % 4]);
                q.addBindValue(i % 6 - 1);
                // Labels follow the same i % 5 as the suffixes, so the arw photos are the ones
                // without a label; the typed null binds as SQL NULL.
                q.addBindValue(labels[i % 5] ? QVariant(labels[i % 5])
                                             : QVariant(QMetaType::fromType<QString>()));
                q.addBindValue(i % 3 ? QVariant("Travel/Asia") : QVariant("People/Family"));
                q.addBindValue(day + "T10:00:00");
                q.addBindValue(1.4 + (i % 10) * 0.7);
                q.addBindValue(i % 7 == 0 ? 6 : 1);
                q.addBindValue(i % 2 ? QVariant(10.0) : QVariant(QMetaType::fromType<double>()));
                if (!q.exec())
                    qFatal("%s", qPrintable(q.lastError().text()));
            }
            for (int f = 0; f < 200; ++f)
                exec(q, QString("INSERT INTO folders VALUES (%1, 'C:\\Photos\\F%2')").arg(100 + f).arg(f));
            // A multiple of 3 leaves 0 or 3 when divided by 6, so these 33,333 photos get keyword
            // 1 or 4 and no other.
            exec(q, "INSERT INTO photo_keywords SELECT id, 1 + id % 6 FROM photos WHERE id >= 1000 AND id % "
                    "3 = 0");
            exec(
                q,
                "INSERT INTO collection_photos SELECT 2, id, 'x' FROM photos WHERE id >= 1000 AND id < 6000");
            // The generated values decide how much the queries select: with every generated photo
            // 6000 wide, a width over 5000 covers them all and 3000 to 4500 none, while folder F7
            // holds 500.
            const char *specs[] = {
                R"({"SimilarTo":null,"Rating":4})",
                R"({"SimilarTo":null,"Labels":["Red","None"]})",
                R"({"SimilarTo":null,"Kinds":["JPEG"]})",
                R"({"SimilarTo":null,"Source":{"Kind":"folder","Path":"C:\\Photos\\F7"}})",
                R"({"SimilarTo":null,"Source":{"Kind":"folder","Path":"C:\\Photos","Recursive":false}})",
                R"({"SimilarTo":null,"Source":{"Kind":"keyword","Path":"Places|France"}})",
                R"({"SimilarTo":null,"Source":{"Kind":"category","Path":"People"}})",
                R"({"SimilarTo":null,"Source":{"Kind":"special","Path":"nogps"}})",
                R"({"SimilarTo":null,"Facets":[{"Field":"camera","Values":["Nikon Z6","Sony A7"]}]})",
                R"({"SimilarTo":null,"Facets":[{"Field":"aperture","Values":[2.1, 2.8]}]})",
                R"({"SimilarTo":null,"Facets":[{"Field":"keyword","Values":["People",null]}]})",
                R"({"SimilarTo":null,"WidthOp":"gt","WidthValue":5000})",
                R"({"SimilarTo":null,"Advanced":{"IsGroup":true,"Children":[{"Field":"date","Op":"between","Value":"2024-03","Value2":"2024-05"}]}})",
                R"({"SimilarTo":null,"Advanced":{"IsGroup":true,"Match":"any","Children":[{"Field":"camera","Op":"contains","Value":"z6"},{"Field":"rating","Op":"eq","Value":"2"}]}})",
                R"({"SimilarTo":null,"Advanced":{"IsGroup":true,"Match":"none","Children":[{"Field":"label","Op":"is","Value":"red"}]}})",
                R"({"SimilarTo":null,"Advanced":{"IsGroup":true,"Children":[{"Field":"folder","Op":"in","Value":"C:\\Photos\\F12"}]}})",
                R"({"SimilarTo":null,"Advanced":{"IsGroup":true,"Children":[{"Field":"keyword","Op":"has","Value":"France"}]}})",
                R"({"SimilarTo":null,"Advanced":{"IsGroup":true,"Children":[{"Field":"hasgps","Op":"true"}]}})",
                R"({"SimilarTo":null,"Advanced":{"IsGroup":true,"Children":[{"Field":"width","Op":"between","Value":"3000","Value2":"4500"}]}})",
                R"({"SimilarTo":null,"Rating":1,"Kinds":["RAW"],"Labels":["Blue"]})",
            };
            q.prepare("INSERT INTO collections(parent_id, name, kind, query, sort_order) VALUES (NULL, ?, 2, "
                      "?, ?)");
            // The 20 must equal the number of entries in specs, which is indexed without a further
            // check.
            for (int i = 0; i < 20; ++i) {
                q.addBindValue(QString("Smart %1").arg(i));
                q.addBindValue(QString::fromUtf8(specs[i]));
                q.addBindValue(10 + i);
                if (!q.exec())
                    qFatal("%s", qPrintable(q.lastError().text()));
            }
            db.commit();
            // SQLite cannot switch to WAL inside a transaction, so this follows the commit; the
            // mode is stored in the file and so goes with the copies made of it.
            exec(q, "PRAGMA journal_mode = WAL");
            db.close();
        }
        QSqlDatabase::removeDatabase("make");
        return file;
    }();
    return path;
}

void useStore(const QString &name)
{
    const QString store = folder().filePath(name);
    // A store of the same name may remain from the last round. It goes first, then the variable
    // names the path, and only then comes the reload, which so meets a path with no file.
    QFile::remove(store);
    qputenv("HALVEX_COLLECTIONS_FILE", store.toUtf8());
    collections::reload();
}

void BM_ImportHundredThousand(benchmark::State &state)
{
    qputenv("HALVEX_ORVIK_CATALOG", bigCatalog().toUtf8());
    qint64 pictures = 0;
    for (auto _ : state) {
        // A fresh store per round, prepared off the clock: the check below expects 23 newly
        // created collections each time.
        state.PauseTiming();
        useStore("import.json");
        state.ResumeTiming();
        const collections::Report report = collections::importFromOrvik();
        if (!report.error.isEmpty() || report.created != 23)
            state.SkipWithError(qPrintable(report.summary()));
        pictures = report.picturesAdded;
    }
    state.counters["pictures"] = double(pictures);
}
BENCHMARK(BM_ImportHundredThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of the import that writes the store: collections.json with every
// imported picture.
void BM_SaveImportedStore(benchmark::State &state)
{
    qputenv("HALVEX_ORVIK_CATALOG", bigCatalog().toUtf8());
    useStore("saved.json");
    // Fills the collections once, off the clock; the loop then writes that same content again and
    // again.
    collections::importFromOrvik();
    for (auto _ : state)
        if (!collections::save())
            state.SkipWithError("the store could not be saved");
}
BENCHMARK(BM_SaveImportedStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendThousandPictures(benchmark::State &state)
{
    const QString source = bigCatalog();
    const QString copy = folder().filePath("send.db");
    QStringList files;
    // The same numbering as the catalog's rows, but with forward slashes where the database holds
    // backslashes, so the send has to match paths across two spellings: C:/Photos/F3/IMG_20003.raf
    // stands for C:\Photos\F3\IMG_20003.raf.
    for (int i = 20'000; i < 21'000; ++i)
        files << QString("C:/Photos/F%1/IMG_%2.%3")
                     .arg(i % 200)
                     .arg(i)
                     .arg(QStringList{"nef", "cr3", "jpg", "raf", "arw"}[i % 5]);
    for (auto _ : state) {
        state.PauseTiming();
        // The send changes the catalog, so each round gets an untouched copy. QFile::copy does not
        // overwrite, hence the removal first.
        QFile::remove(copy);
        QFile::copy(source, copy);
        qputenv("HALVEX_ORVIK_CATALOG", copy.toUtf8());
        useStore("send.json");
        const QString id = collections::add("Thousand", 1, {});
        collections::find(id)->files = files;
        state.ResumeTiming();
        const collections::Report report = collections::sendToOrvik({id});
        if (report.picturesAdded != 1000)
            state.SkipWithError(qPrintable(report.summary()));
    }
}
BENCHMARK(BM_SendThousandPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeFiftyThousand(benchmark::State &state)
{
    // base equals mine, so all changes come from theirs: it lacks every tenth picture, 5,000 in
    // all, and has 5,000 new ones. The 45,000 it shares are written in other case and with
    // backslashes, so comparing the strings as they stand would find none of them.
    QStringList mine, base, theirs;
    for (int i = 0; i < 50'000; ++i) {
        mine << QString("C:/Photos/F%1/IMG_%2.nef").arg(i % 200).arg(i);
        if (i % 10 != 0)
            theirs << QString("c:\\photos\\f%1\\img_%2.NEF").arg(i % 200).arg(i);
    }
    base = mine;
    for (int i = 50'000; i < 55'000; ++i)
        theirs << QString("C:\\Photos\\F%1\\IMG_%2.nef").arg(i % 200).arg(i);
    for (auto _ : state) {
        const QStringList merged = collections::mergeMembers(mine, base, theirs);
        benchmark::DoNotOptimize(merged.size());
    }
}
BENCHMARK(BM_MergeFiftyThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Qt loads its SQL drivers as plugins and needs the application object for that, so it comes
    // before any benchmark opens a database.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
