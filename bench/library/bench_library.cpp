// The picture library over many files, on all workers and on one: capture
// time and picture info of 20,000 page-cached JPEGs (first pass and cached),
// loadFacts of them (empty database and all current), and thumbnails made
// from DNG previews (1616 x 1080) and 24-megapixel JPEGs, cold (made and
// cached) and warm (read from the cache); and the facts of 2,000 pictures
// whose sidecars hold a full packet, read on one thread.

#include "library/FactsDatabase.h"
#include "library/FactsReader.h"
#include "library/PictureInfo.h"
#include "library/RatingLabel.h"
#include "library/ThumbnailCache.h"
#include "platform/Folders.h"
#include "platform/WorkerPool.h"
#include "raw/DngWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

namespace {

// Each pass over pictures() is credited with this many items, so the reported rate is pictures per
// second. File names are padded to five digits, which this count still fits.
constexpr int kFiles = 20000;

// Made on the first call, which main makes before it sets the environment, and removed with its
// contents at program exit, after main's application object is gone. The fixture folders and the
// redirected data, cache and config folders lie inside it.
QTemporaryDir &root()
{
    static QTemporaryDir dir;
    return dir;
}

// A JPEG head with an Exif block: make, model and DateTimeOriginal.
QByteArray exifJpeg(int i)
{
    // A little-endian TIFF header whose first directory starts at byte 8. The length is passed
    // because the literal holds NUL bytes, at which a plain C string would end.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const auto u16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto u32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const QByteArray make("Maker\0", 6);
    const QByteArray model = QByteArray("Maker Model ") + QByteArray::number(i % 7) + '\0';
    // The day runs from 10 to 29, so it has two digits and exists in June for whatever index is
    // passed.
    const QByteArray date = QByteArray("2024:06:") + QByteArray::number(10 + i % 20) + " 12:00:00" + '\0';
    // Offset, from the start of the TIFF header, of the first byte behind the directory: 8 for the
    // header, 2 for the entry count, 3 * 12 for the entries and 4 for the next-directory offset,
    // 50 together. For i = 0 the make (6 bytes) lies at 50, the model (14 bytes) at 56 and the
    // date at 70. Another entry would change this sum and the count written next.
    const quint32 data = 8 + 2 + 3 * 12 + 4;
    tiff += u16(3);
    // An entry is tag, type, count and value offset. Type 2 is text whose count includes the
    // closing NUL, which is why the strings above carry one. TIFF wants the entries in rising tag
    // order.
    tiff += u16(271) + u16(2) + u32(make.size()) + u32(data);
    tiff += u16(272) + u16(2) + u32(model.size()) + u32(data + make.size());
    tiff += u16(306) + u16(2) + u32(date.size()) + u32(data + make.size() + model.size());
    tiff += u32(0) + make + model + date;
    return QByteArray("\xFF\xD8\xFF\xE1\0\0Exif\0\0", 12) + tiff + QByteArray("\xFF\xD9", 2);
}

const QStringList &pictures()
{
    // The static's initializer writes the files on the first call; later calls return the same
    // list, so the benchmarks share one set of files in one order.
    static const QStringList paths = [] {
        QStringList list;
        const QString folder = root().path() + "/many";
        QDir().mkpath(folder);
        for (int i = 0; i < kFiles; ++i) {
            const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(exifJpeg(i));
            list << path;
        }
        return list;
    }();
    return paths;
}

void infoPass(const QStringList &paths, int threads)
{
    // The lambda takes a half-open range of indexes and only reads the shared list, so pieces can
    // run on several threads without a lock. For 20,000 paths the second argument is 1,250.
    workers::forPieces(int(paths.size()), int(paths.size()) / 16, threads, [&](int first, int last) {
        for (int i = first; i < last; ++i) {
            benchmark::DoNotOptimize(thumbs::exifCaptureTime(paths[i]));
            benchmark::DoNotOptimize(thumbs::readPictureInfo(paths[i]));
        }
    });
}

// Each first pass gets path texts the caches have not seen ("./" inside).
QStringList freshTexts(int round)
{
    // Round 0 gives "many/./IMG_00000.jpg" and round 1 "many/././IMG_00000.jpg": the same file on
    // disk, but a different string for a cache keyed by path text.
    QStringList out;
    for (const QString &p : pictures())
        out << QFileInfo(p).path() + QString("/.").repeated(round + 1) + "/" + QFileInfo(p).fileName();
    return out;
}

void BM_InfoFirst(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        // Building 20,000 strings is kept out of the measured time, and so is writing the files if
        // this is the first use of pictures().
        state.PauseTiming();
        const QStringList paths = freshTexts(round++);
        state.ResumeTiming();
        infoPass(paths, int(state.range(0)));
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    // Replaces the size set above, so this run's worker count does not carry over into the next
    // benchmark.
    workers::setPoolSize(0);
}

void BM_InfoCached(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    // Fills the caches with the very path texts the loop asks for. Code before the loop is not
    // timed.
    infoPass(pictures(), int(state.range(0)));
    for (auto _ : state)
        infoPass(pictures(), int(state.range(0)));
    state.SetItemsProcessed(state.iterations() * kFiles);
    workers::setPoolSize(0);
}

void BM_LoadFactsEmpty(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // The table is emptied before each timed load; otherwise the second iteration would find
        // the rows stored by the first.
        library::database().exec(QStringLiteral("DELETE FROM facts"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(library::loadFacts(pictures()));
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    workers::setPoolSize(0);
}

void BM_LoadFactsCurrent(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    // An untimed load stores the rows, so the loop measures loads that find them already there.
    library::loadFacts(pictures());
    for (auto _ : state)
        benchmark::DoNotOptimize(library::loadFacts(pictures()));
    state.SetItemsProcessed(state.iterations() * kFiles);
    workers::setPoolSize(0);
}

// A sidecar as other programs write them: a title, creators, keywords, a
// place, a rating and a block of developer settings.
QByteArray sidecarOf(int i)
{
    // Sixty attributes, from crs:Setting0="0" to crs:Setting59="177". They are spliced into the
    // open rdf:Description tag, which is closed only after them, so each has to stay a well-formed
    // attribute with white space around it.
    QByteArray settings;
    for (int k = 0; k < 60; ++k)
        settings += "   crs:Setting" + QByteArray::number(k) + "=\"" + QByteArray::number(k * 3) + "\"\n";
    // Rating, label and city are attributes while title, creators and keywords are nested arrays,
    // so a reader meets both XMP forms. The rating cycles through 0 to 5: picture 7 gets 1. The
    // city holds an escaped ampersand that has to be decoded.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "   xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           "   xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           "   xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
           "   xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\"\n"
           "   xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
           "   xmp:Rating=\"" +
           QByteArray::number(i % 6) + "\" xmp:Label=\"Red\" photoshop:City=\"Lyon &amp; Vienne\"\n" +
           settings +
           "  >\n"
           "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Picture " +
           QByteArray::number(i) +
           "</rdf:li></rdf:Alt></dc:title>\n"
           "   <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>\n"
           "   <dc:subject><rdf:Bag><rdf:li>barn</rdf:li><rdf:li>field</rdf:li><rdf:li>sky</rdf:li>"
           "</rdf:Bag></dc:subject>\n"
           "   "
           "<lr:hierarchicalSubject><rdf:Bag><rdf:li>place|barn</rdf:li></rdf:Bag></lr:hierarchicalSubject>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

const QStringList &picturesWithSidecars()
{
    static const QStringList paths = [] {
        QStringList list;
        const QString folder = root().path() + "/sidecars";
        QDir().mkpath(folder);
        for (int i = 0; i < 2000; ++i) {
            const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(exifJpeg(i));
            // The sidecar name keeps the picture's extension: IMG_00000.jpg.xmp.
            QFile sidecar(path + ".xmp");
            if (sidecar.open(QIODevice::WriteOnly))
                sidecar.write(sidecarOf(i));
            list << path;
        }
        return list;
    }();
    return paths;
}

void BM_ReadFactsSidecars(benchmark::State &state)
{
    // Fetched before the loop, so writing the 4,000 files is not timed.
    const QStringList &paths = picturesWithSidecars();
    for (auto _ : state) {
        state.PauseTiming();
        xmp::forgetRatingAndLabel(paths); // each pass reads the ratings too
        state.ResumeTiming();
        for (const QString &path : paths)
            benchmark::DoNotOptimize(library::readFacts(path));
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
}

QByteArray jpegOf(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB888);
    // Bytes rise by 7 along a row and by 3 per row, wrapping at 256: x = 40, y = 0, seed = 1 gives
    // 311, stored as 55. A flat image would compress to almost nothing and be cheaper to decode.
    for (int y = 0; y < h; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < w * 3; ++x)
            row[x] = uchar((x * 7 + y * 3 + seed * 31) & 0xFF);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// 90 DNGs with 1616 x 1080 previews and 10 JPEGs of 24 megapixels.
const QStringList &thumbnailSources()
{
    static const QStringList paths = [] {
        QStringList list;
        const QString folder = root().path() + "/thumbs";
        QDir().mkpath(folder);
        // Encoded once and shared by the 90 files; only their raw samples differ, from 1000 to
        // 1089. The mosaic is a mere 64 x 64, so the preview makes up most of the picture data.
        const QByteArray preview = jpegOf(1616, 1080, 1);
        for (int i = 0; i < 90; ++i) {
            DngFixture f = DngFixture::bayer(64, 64, "RGGB");
            f.samples.assign(64 * 64, 1000 + i);
            f.jpegPreview = preview;
            const QString path = QStringLiteral("%1/D%2.dng").arg(folder).arg(i);
            f.write(path);
            list << path;
        }
        const QByteArray big = jpegOf(6000, 4000, 2);
        for (int i = 0; i < 10; ++i) {
            const QString path = QStringLiteral("%1/J%2.jpg").arg(folder).arg(i);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(big);
            list << path;
        }
        return list;
    }();
    return paths;
}

void thumbnailPass(int threads)
{
    const QStringList &paths = thumbnailSources();
    // Cold and warm runs both come through here with the same paths and size, so a warm pass asks
    // for just what an earlier pass had made.
    workers::forPieces(int(paths.size()), int(paths.size()), threads, [&](int first, int last) {
        for (int i = first; i < last; ++i)
            benchmark::DoNotOptimize(thumbs::loadThumbnail(paths[i], 240));
    });
}

// This deletes real files, so main's redirection of the cache folder has to be in place before it
// runs.
void clearThumbnails()
{
    // Only the cache files: the folder itself stays, as the cache made it.
    for (const QFileInfo &file : QDir(cacheFolder() + "/Thumbnails").entryInfoList({"*.jpg"}, QDir::Files))
        QFile::remove(file.filePath());
}

void BM_ThumbnailsCold(benchmark::State &state)
{
    const int threads = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        clearThumbnails();
        state.ResumeTiming();
        thumbnailPass(threads);
    }
    state.SetItemsProcessed(state.iterations() * thumbnailSources().size());
}

void BM_ThumbnailsWarm(benchmark::State &state)
{
    const int threads = int(state.range(0));
    // Makes the sources and their cached thumbnails before timing starts.
    thumbnailPass(threads);
    for (auto _ : state)
        thumbnailPass(threads);
    state.SetItemsProcessed(state.iterations() * thumbnailSources().size());
}

} // namespace

// Arg is the thread count read by state.range(0). Real time is used because the work runs on pool
// threads, which the main thread's CPU time would miss.
BENCHMARK(BM_InfoFirst)->Arg(8)->Arg(1)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoCached)->Arg(8)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFactsEmpty)->Arg(8)->Arg(1)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFactsCurrent)->Arg(8)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// No Arg, since the loop reads on the calling thread alone.
BENCHMARK(BM_ReadFactsSidecars)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailsCold)->Arg(8)->Arg(1)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailsWarm)->Arg(8)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Our own data, config and cache folders: the user's stay untouched.
    const QByteArray base = root().path().toUtf8();
    // The variables are set before the application object and the first library call, since a
    // folder or platform looked up earlier would not follow them.
    qputenv("XDG_DATA_HOME", base + "/data");
    qputenv("XDG_CACHE_HOME", base + "/cache");
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("HALVEX_TEST_KEYS", "1");
    qputenv("HALVEX_DATA_FOLDER", base + "/halvex");
    // Lets Qt start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Runs after Qt has taken its own options out of argc and argv, and removes the benchmark
    // options in turn.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
