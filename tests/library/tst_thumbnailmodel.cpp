// The filmstrip's thumbnail model: lazy loads (one per path and list), the
// generation that tells stale results apart, the guarded receiver of the
// load task, and the single changes the strip pushes; the edited thumbnails
// a developed picture leaves, and the tile loader that prefers them.
#include "IsolatedFolders.h"
#include "library/EditedThumbnails.h"
#include "library/ThumbnailCache.h"
#include "library/ThumbnailModel.h"

#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QThreadPool>

#include "TestFiles.h"
#include "ThumbnailChecks.h"
#include <QAtomicInt>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

using namespace thumbs;

namespace {

QImage tile(QColor colour)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QString picture(const IsolatedFolders &folders, const QString &name, QColor colour)
{
    const QString path = folders.path() + '/' + name;
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path) ? path : QString();
}

QSize jpegSize(const QString &path)
{
    return QImageReader(path, "jpeg").size();
}

} // namespace

class ThumbnailModelTest : public QObject {
    Q_OBJECT
    IsolatedFolders folders_;

private slots:
    void loadsOncePerPathAndList()
    {
        QAtomicInt calls = 0;
        ThumbnailModel model(nullptr, [&](const QString &path) {
            ++calls;
            return path.endsWith("bad.jpg") ? QImage() : tile(Qt::red);
        });
        model.setPaths({"/p/a.jpg", "/p/bad.jpg"});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(!model.data(model.index(0), Qt::DecorationRole).isValid());
        QVERIFY(!model.data(model.index(0), Qt::DecorationRole).isValid());
        model.data(model.index(1), Qt::DecorationRole);
        QCOMPARE(model.loadsInFlight(), 2);
        QTRY_COMPARE(model.loadsInFlight(), 0);
        QCOMPARE(calls.loadRelaxed(), 2);
        QVERIFY(model.data(model.index(0), Qt::DecorationRole).value<QImage>() == tile(Qt::red));
        // The failed one is not tried again until the next list.
        model.data(model.index(1), Qt::DecorationRole);
        QCOMPARE(model.loadsInFlight(), 0);
        model.setPaths({"/p/bad.jpg"});
        model.data(model.index(0), Qt::DecorationRole);
        QTRY_COMPARE(calls.loadRelaxed(), 3);
        QCOMPARE(changed.size(), 1); // only the image that came
    }

    void staleLoadsKeepTheNewCount()
    {
        QSemaphore release;
        ThumbnailModel model(nullptr, [&](const QString &) {
            release.acquire();
            return tile(Qt::blue);
        });
        model.setPaths({"/p/a.jpg"});
        model.data(model.index(0), Qt::DecorationRole);
        model.setPaths({"/p/b.jpg", "/p/a.jpg"});
        model.data(model.index(0), Qt::DecorationRole);
        QCOMPARE(model.loadsInFlight(), 1);
        // A render set meanwhile is kept when the load comes back.
        model.setThumbnail("/p/b.jpg", tile(Qt::green));
        release.release(2);
        QTRY_VERIFY(!model.cachedThumbnail("/p/a.jpg").isNull());
        QTRY_COMPARE(model.loadsInFlight(), 0);
        QVERIFY(model.cachedThumbnail("/p/b.jpg") == tile(Qt::green));
    }

    // Pictures with the copies the tiles paint (the strip's and the grid's,
    // twice as large across at a screen density of 2): the model holds as
    // many as fit its bytes at either density, fewer at 2, and the ones used
    // longest ago go first.
    void holdsBoundedBytesAtAnyRatio()
    {
        const QImage thumbnail = tile(Qt::red).scaled(240, 160);
        QList<int> held;
        for (const int ratio : {1, 2}) {
            ThumbnailModel model(nullptr, [](const QString &) { return QImage(); });
            const QList<QImage> copies{thumbnail.scaled(QSize(108, 72) * ratio),
                                       thumbnail.scaled(QSize(178, 119) * ratio)};
            const qsizetype bytes =
                thumbnail.sizeInBytes() + copies[0].sizeInBytes() + copies[1].sizeInBytes();
            const int fit = int(ThumbnailModel::heldBytes / bytes);
            const int pictures = fit + 50;
            const auto name = [](int i) { return QStringLiteral("/p/%1.jpg").arg(i); };
            for (int i = 0; i < pictures; ++i) {
                model.setThumbnail(name(i), thumbnail, copies);
                // The first picture is looked at again and again.
                QVERIFY(!model.cachedThumbnail(name(0)).isNull());
            }
            QVERIFY(model.cachedThumbnail(name(1)).isNull());
            QVERIFY(!model.cachedThumbnail(name(pictures - 1)).isNull());
            int count = 0;
            for (int i = 0; i < pictures; ++i)
                count += !model.cachedThumbnail(name(i)).isNull();
            QCOMPARE(count, fit);
            held.append(count);
        }
        QVERIFY(held[1] < held[0] / 2);
    }

    void destroyedModelGetsNothing()
    {
        QSemaphore started;
        QSemaphore release;
        auto *model = new ThumbnailModel(nullptr, [&](const QString &) {
            started.release();
            release.acquire();
            return tile(Qt::red);
        });
        QStringList paths;
        for (int i = 0; i < 20; ++i)
            paths << QString("/p/%1.jpg").arg(i);
        model->setPaths(paths);
        // Results reach the model as queued calls that change its rows; a
        // receiver that outlives the model counts any that still get through.
        QObject receiver;
        int arrived = 0;
        connect(model, &QAbstractItemModel::dataChanged, &receiver, [&] { ++arrived; });
        for (int i = 0; i < 20; ++i)
            model->data(model->index(i), Qt::DecorationRole);
        started.acquire();
        release.release(100);
        delete model; // waits for the running loads; their results are dropped
        QTest::qWait(50);
        QCOMPARE(arrived, 0);
    }

    void singleChanges()
    {
        ThumbnailModel model(nullptr, [](const QString &) { return QImage(); });
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setRatings({{"/p/a.jpg", {3, "Red"}}});
        model.setEditedPaths({"/p/a.jpg"});
        QCOMPARE(changed.size(), 0); // no rows yet
        model.setPaths({"/p/a.jpg", "/p/b.jpg", "/p/a.jpg"});
        QCOMPARE(model.data(model.index(0), ThumbnailModel::RatingRole).toInt(), 3);
        QCOMPARE(model.data(model.index(2), ThumbnailModel::LabelRole).toString(), QString("Red"));
        QCOMPARE(model.data(model.index(0), Qt::ToolTipRole).toString(), QString("/p/a.jpg\nEdited"));
        QCOMPARE(model.data(model.index(1), Qt::DisplayRole).toString(), QString("b.jpg"));
        QVERIFY(!model.data(model.index(3), Qt::DisplayRole).isValid());

        model.setRating("/p/a.jpg", {0, ""});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 2); // the later row
        QCOMPARE(model.data(model.index(0), ThumbnailModel::RatingRole).toInt(), 0);
        model.setEdited("/p/a.jpg", true); // already so: nothing
        QCOMPARE(changed.size(), 1);
        model.setEdited("/p/b.jpg", true);
        QCOMPARE(changed.size(), 2);
        QVERIFY(model.isEdited("/p/b.jpg"));
    }

    // Whole-list updates signal only the runs of rows whose value changed:
    // a view answers a signal over all rows by measuring each of them.
    void wholeListChangesSignalChangedRuns()
    {
        ThumbnailModel model(nullptr, [](const QString &) { return QImage(); });
        QStringList paths;
        for (int i = 0; i < 6; ++i)
            paths << QString("/p/%1.jpg").arg(i);
        model.setPaths(paths.mid(0, 4));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.appendPaths(paths.mid(4));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0].at(1).toInt(), 4);
        QCOMPARE(inserted[0].at(2).toInt(), 5);
        QCOMPARE(model.paths(), paths);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        auto runs = [&changed] {
            QList<QPair<int, int>> out;
            for (const QList<QVariant> &signal : std::as_const(changed))
                out.append({signal.at(0).value<QModelIndex>().row(), signal.at(1).value<QModelIndex>().row()});
            changed.clear();
            return out;
        };
        using Runs = QList<QPair<int, int>>;
        model.setEditedPaths({paths[1], paths[2], paths[4], "/elsewhere.jpg"});
        QCOMPARE(runs(), Runs({{1, 2}, {4, 4}}));
        model.setEditedPaths({paths[1], paths[2], paths[4], "/elsewhere.jpg"});
        QCOMPARE(runs(), Runs());
        model.setEditedPaths({paths[2]});
        QCOMPARE(runs(), Runs({{1, 1}, {4, 4}}));
        QVERIFY(model.data(model.index(2), ThumbnailModel::EditedRole).toBool());
        QVERIFY(!model.data(model.index(4), ThumbnailModel::EditedRole).toBool());

        model.setRatings({{paths[5], {2, ""}}});
        QCOMPARE(runs(), Runs({{5, 5}}));
        model.setRatings({{paths[5], {2, ""}}, {paths[0], {0, "Red"}}});
        QCOMPARE(runs(), Runs({{0, 0}}));
        model.setRatings({{paths[0], {0, "Red"}}});
        QCOMPARE(runs(), Runs({{5, 5}}));
        QCOMPARE(model.data(model.index(5), ThumbnailModel::RatingRole).toInt(), 0);
        model.setRating(paths[5], {4, ""}); // an appended row is found by its path
        QCOMPARE(runs(), Runs({{5, 5}}));
    }

    // A rendered look becomes the tile at most 240 pixels on its long side;
    // only an edited picture keeps it on disk, small and (up to 2048) large.
    void editedThumbnails_data()
    {
        QTest::addColumn<QSize>("given");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QSize>("tile");
        QTest::addColumn<QSize>("large");
        QTest::newRow("240 x 160 as it is") << QSize(240, 160) << true << QSize(240, 160) << QSize(240, 160);
        QTest::newRow("241 x 100 reduced") << QSize(241, 100) << true << QSize(240, 99) << QSize(241, 100);
        QTest::newRow("4000 x 3000") << QSize(4000, 3000) << true << QSize(240, 180) << QSize(2048, 1536);
        QTest::newRow("not edited: memory only") << QSize(4000, 3000) << false << QSize(240, 180) << QSize();
    }
    void editedThumbnails()
    {
        QFETCH(QSize, given);
        QFETCH(bool, edited);
        QFETCH(QSize, tile);
        QFETCH(QSize, large);
        const QString path = picture(
            folders_, QStringLiteral("e%1x%2-%3.png").arg(given.width()).arg(given.height()).arg(edited),
            Qt::blue);
        ThumbnailModel model(nullptr, [](const QString &) { return QImage(); });
        model.setPaths({path});
        model.setEdited(path, edited);
        QImage rendered(given, QImage::Format_RGB32);
        rendered.fill(Qt::red);
        setEditedThumbnail(model, path, rendered);
        setEditedThumbnail(model, path, QImage()); // ignored
        QCOMPARE(model.cachedThumbnail(path).size(), tile);
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(jpegSize(editedThumbnailPath(path)), edited ? tile : QSize());
        QCOMPARE(jpegSize(editedLargeThumbnailPath(path)), large);
    }

    // Marking a picture edited keeps its tile as its edited thumbnail, when
    // it has one.
    void markEditedKeepsTheTile()
    {
        const QString shown = picture(folders_, "marked.png", Qt::blue);
        const QString bare = picture(folders_, "bare.png", Qt::blue);
        ThumbnailModel model(nullptr, [](const QString &) { return QImage(); });
        model.setPaths({shown, bare});
        model.setThumbnail(shown, tile(Qt::green));
        QSet<QString> edited;
        markEdited(model, edited, shown);
        markEdited(model, edited, bare);
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(edited, QSet<QString>({shown, bare}));
        QVERIFY(model.isEdited(shown) && model.isEdited(bare));
        QCOMPARE(jpegSize(editedThumbnailPath(shown)), QSize(4, 3));
        QVERIFY(!QFile::exists(editedThumbnailPath(bare)));
    }

    // The tile loader: an edited thumbnail written up to 5 s before the
    // edits file counts; an older one gives way to the plain thumbnail, which
    // is then cached.
    void tileLoaderPrefersCurrentEdits_data()
    {
        QTest::addColumn<int>("writtenBefore");
        QTest::addColumn<bool>("edited");
        QTest::newRow("3 s before the edits") << 3 << true;
        QTest::newRow("6 s before the edits") << 6 << false;
    }
    void tileLoaderPrefersCurrentEdits()
    {
        QFETCH(int, writtenBefore);
        QFETCH(bool, edited);
        const QString path = picture(folders_, QStringLiteral("t%1.png").arg(writtenBefore), Qt::blue);
        QImage look(120, 80, QImage::Format_RGB32);
        look.fill(Qt::red);
        QVERIFY(look.save(editedThumbnailPath(path), "jpeg"));
        const QDateTime edits = QDateTime::currentDateTime().addSecs(-100);
        testfiles::setModified(editedThumbnailPath(path), edits.addSecs(-writtenBefore));
        QFile file(path + ".halvex");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
        file.close();
        testfiles::setModified(path + ".halvex", edits);
        const int before = thumbnailsWritten();
        const QImage image = loadTileThumbnail(path);
        QCOMPARE(isMostly(image, Qt::red), edited);
        QCOMPARE(image.size(), edited ? QSize(120, 80) : QSize(240, 160));
        QCOMPARE(thumbnailsWritten() - before, edited ? 0 : 1);
        QCOMPARE(QFile::exists(thumbnailCachePath(QFileInfo(path), 240)), !edited);
    }
};

QTEST_MAIN(ThumbnailModelTest)
#include "tst_thumbnailmodel.moc"
