// The filmstrip's thumbnail model: lazy loads (one per path and list), the
// generation that tells stale results apart, the guarded receiver of the
// load task, and the single changes the strip pushes.
#include "IsolatedFolders.h"
#include "library/ThumbnailModel.h"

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
        for (int i = 0; i < 20; ++i)
            model->data(model->index(i), Qt::DecorationRole);
        started.acquire();
        release.release(100);
        delete model; // waits for the running loads; their results are dropped
        QTest::qWait(50);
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
};

QTEST_MAIN(ThumbnailModelTest)
#include "tst_thumbnailmodel.moc"
