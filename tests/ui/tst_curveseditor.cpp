// The curves editor: grabbing, inserting, Shift-inserting and removing points
// by pointer, the context menu's items, "Tighten" on hand-made histograms
// and the drag readout.

#include "recipe/CurveMath.h"
#include "ui/CurvesEditor.h"
#include "ui/Theme.h"
#include "ui/WidgetImages.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Width 412: the plot is (6, 6, 400, 164), so x maps to 6 + 400 x and y to
// 170 − 164 y.
QPointF exactly(double x, double y)
{
    return QPointF(6 + 400 * x, 170 - 164 * y);
}
QPoint at(double x, double y)
{
    return exactly(x, y).toPoint();
}

void dragTo(QWidget *graph, QPointF position)
{
    QMouseEvent move(QEvent::MouseMove, position, graph->mapToGlobal(position), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(graph, &move);
}

struct CurveFixture {
    CurvesEditor editor;
    QSignalSpy changed{&editor, &CurvesEditor::curvesChanged};
    CurveFixture()
    {
        editor.resize(412, 220);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QCOMPARE(editor.graph->width(), 412);
    }
    PointCurve points() const
    {
        return editor.curves ? normalizeCurve(editor.curves->rgb) : straightPointCurve();
    }
};

QList<quint32> band(int from, int to)
{
    QList<quint32> counts(768, 0);
    for (int c = 0; c < 3; ++c)
        for (int i = from; i <= to; ++i)
            counts[c * 256 + i] = 100;
    return counts;
}

} // namespace

class TestCurvesEditor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { theme::install(*qApp); }

    void endPointGrabbedWithinNinePixelsAndNeverRemoved()
    {
        CurveFixture f;
        QVERIFY(!f.editor.curves);
        QVERIFY(!f.editor.straightenButton->isEnabled());
        QTest::mousePress(f.editor.graph, Qt::LeftButton, {}, at(0, 0) + QPoint(9, 0));
        QVERIFY(f.editor.graph->dragging);
        QCOMPARE(f.editor.graph->dragIndex, 0);
        QTest::mouseMove(f.editor.graph, at(0.2, 0.1));
        QVERIFY(f.editor.curves); // the first drag makes curves present
        QVERIFY(std::abs(f.points()[0].x - 0.2) < 0.01);
        QTest::mouseMove(f.editor.graph, QPoint(60, 260)); // far below
        QVERIFY(!f.editor.graph->offGraph);
        QTest::mouseRelease(f.editor.graph, Qt::LeftButton, {}, QPoint(60, 260));
        QCOMPARE(f.points().size(), size_t(2));
        QVERIFY(f.editor.straightenButton->isEnabled());
        QVERIFY(f.changed.count() >= 2);
    }

    void insertDragAndRemove()
    {
        CurveFixture f;
        QTest::mousePress(f.editor.graph, Qt::LeftButton, {}, at(0.5, 0.9));
        QCOMPARE(f.points().size(), size_t(3));
        QCOMPARE(f.editor.graph->dragIndex, 1);
        dragTo(f.editor.graph, exactly(0.25, 0.6));
        QCOMPARE(f.editor.graph->readout(), QStringLiteral("64 \u2192 153"));
        // More than 18 px beyond the plot: marked, and back inside: not.
        QTest::mouseMove(f.editor.graph, QPoint(156, 170 + 19));
        QVERIFY(f.editor.graph->offGraph);
        QCOMPARE(f.editor.graph->readout(), QStringLiteral("Let go to remove"));
        QTest::mouseMove(f.editor.graph, QPoint(156, 170 + 17));
        QVERIFY(!f.editor.graph->offGraph);
        QTest::mouseMove(f.editor.graph, QPoint(156, 170 + 30));
        const int before = f.changed.count();
        QTest::mouseRelease(f.editor.graph, Qt::LeftButton, {}, QPoint(156, 200));
        QCOMPARE(f.points().size(), size_t(2));
        QCOMPARE(f.changed.count(), before + 1);
        QVERIFY(f.editor.curves); // straight again, yet present
        QVERIFY(!f.editor.graph->dragging);
    }

    void clickTooNearANeighbourAddsNothing()
    {
        CurveFixture f;
        f.editor.setCurves(PrintCurves{{{0, 0}, {0.5, 0.5}, {1, 1}}});
        QCOMPARE(f.changed.count(), 0); // setters are silent
        QTest::mouseClick(f.editor.graph, Qt::LeftButton, {}, at(0.505, 0.95));
        QCOMPARE(f.points().size(), size_t(3));
        QCOMPARE(f.changed.count(), 0);
    }

    void shiftClickInsertsOnTheCurve()
    {
        CurveFixture f;
        const PointCurve bent{{0, 0}, {0.5, 0.8}, {1, 1}};
        f.editor.setCurves(PrintCurves{bent});
        QTest::mouseClick(f.editor.graph, Qt::LeftButton, Qt::ShiftModifier, at(0.25, 0.05));
        const PointCurve points = f.points();
        QCOMPARE(points.size(), size_t(4));
        const double x = (at(0.25, 0).x() - 6) / 400.0;
        QVERIFY(std::abs(points[1].x - x) < 1e-12);
        QVERIFY(std::abs(points[1].y - MonotoneCurve(bent).evaluate(x)) < 1e-12);
        QVERIFY(!f.editor.graph->dragging);
        QCOMPARE(f.changed.count(), 1);
    }

    void contextMenuItems_data()
    {
        QTest::addColumn<bool>("bent");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("straight") << false
                                  << QStringList{"Straighten RGB Curve: off", "Straighten All Curves: off"};
        QTest::newRow("bent, on a point")
            << true
            << QStringList{"Delete Point: on", ": on", "Straighten RGB Curve: on",
                           "Straighten All Curves: on"};
    }
    void contextMenuItems()
    {
        QFETCH(bool, bent);
        QFETCH(QStringList, items);
        CurveFixture f;
        if (bent)
            f.editor.setCurves(PrintCurves{{{0, 0}, {0.5, 0.8}, {1, 1}}});
        QStringList seen;
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                seen << action->text() + (action->isEnabled() ? ": on" : ": off");
            menu->close();
        });
        const QPoint where = at(0.5, 0.8) + QPoint(3, 3);
        QContextMenuEvent event(QContextMenuEvent::Mouse, where, f.editor.graph->mapToGlobal(where));
        QApplication::sendEvent(f.editor.graph, &event);
        QCOMPARE(seen, items);
    }

    void tighten_data()
    {
        QTest::addColumn<QList<quint32>>("counts");
        QTest::addColumn<PointCurve>("before");
        QTest::addColumn<bool>("present");
        QTest::addColumn<PointCurve>("after");
        const PointCurve straight = straightPointCurve();
        // Levels 40..200: the five-bin box reaches the threshold at 38 and 202.
        QTest::newRow("band") << band(40, 200) << straight << true
                              << PointCurve{{38 / 255.0, 0}, {202 / 255.0, 1}};
        QTest::newRow("points near the new ends dropped")
            << band(40, 200) << PointCurve{{0, 0}, {0.16, 0.2}, {0.5, 0.6}, {0.8, 0.85}, {1, 1}} << true
            << PointCurve{{38 / 255.0, 0}, {0.5, 0.6}, {202 / 255.0, 1}};
        QTest::newRow("full range: straight, no curves") << band(0, 255) << straight << false << straight;
        QTest::newRow("too narrow: unchanged") << band(100, 120) << straight << false << straight;
    }
    void tighten()
    {
        QFETCH(QList<quint32>, counts);
        QFETCH(PointCurve, before);
        QFETCH(bool, present);
        QFETCH(PointCurve, after);
        CurveFixture f;
        if (!isStraightCurve(before))
            f.editor.setCurves(PrintCurves{before});
        f.editor.setHistogram({counts, {}});
        f.editor.tighten(0);
        QCOMPARE(bool(f.editor.curves), present);
        const PointCurve points = f.points();
        QCOMPARE(points.size(), after.size());
        for (size_t i = 0; i < after.size(); ++i) {
            QVERIFY(std::abs(points[i].x - after[i].x) < 1e-12);
            QVERIFY(std::abs(points[i].y - after[i].y) < 1e-12);
        }
    }

    // Repeated paints reuse what stays unchanged: a new histogram, its
    // removal and a newly bent or straightened other curve show at once.
    void repaintsFollowHistogramAndCurves()
    {
        CurveFixture f;
        CurvesGraph &graph = *f.editor.graph;
        const QPointF open = exactly(0.1, 0.8);  // no grid, identity or curve here
        const QPointF onRed = exactly(0.4, 0.9); // the red curve's middle point
        const QColor panel(14, 14, 14);          // 20 under black at alpha 72
        const QColor flat(81, 87, 81);           // plus the three colours at 0.16
        for (qreal dpr : {1.0, 2.0}) {
            QVERIFY(widgetimages::expectColor(widgetimages::render(graph, dpr), open.x(), open.y(), panel,
                                              QStringLiteral("curves-bare")));
            f.editor.setHistogram({band(0, 255), {}});
            QVERIFY(widgetimages::expectColor(widgetimages::render(graph, dpr), open.x(), open.y(), flat,
                                              QStringLiteral("curves-histogram")));
            f.editor.setHistogram({});
            QVERIFY(widgetimages::expectColor(widgetimages::render(graph, dpr), open.x(), open.y(), panel,
                                              QStringLiteral("curves-histogram-gone")));
            PrintCurves bent;
            bent.red = {{0, 0}, {0.4, 0.9}, {1, 1}};
            f.editor.setCurves(bent);
            QVERIFY(widgetimages::at(widgetimages::render(graph, dpr), onRed.x(), onRed.y()).red() > 50);
            f.editor.setCurves(std::nullopt);
            QVERIFY(widgetimages::expectColor(widgetimages::render(graph, dpr), onRed.x(), onRed.y(), panel,
                                              QStringLiteral("curves-red-gone")));
        }
    }

    // The shown curve and its points land where the curve maps, at either
    // device pixel ratio: the stroke over the plot, a point's dark middle
    // and its bright ring.
    void shownCurveAndPointsLandWhereTheyMap()
    {
        CurveFixture f;
        const PointCurve bent{{0, 0}, {0.5, 0.8}, {1, 1}};
        f.editor.setCurves(PrintCurves{bent});
        const QPointF onCurve = exactly(0.3, MonotoneCurve(bent).evaluate(0.3));
        const QPointF point = exactly(0.5, 0.8);
        for (qreal dpr : {1.0, 2.0}) {
            const QImage image = widgetimages::render(*f.editor.graph, dpr);
            QVERIFY(widgetimages::at(image, onCurve.x(), onCurve.y()).red() > 150);
            QVERIFY(widgetimages::at(image, onCurve.x(), onCurve.y() + 6).red() < 40); // beyond the pen
            // The dark fill over the curve through the point: 243 × (1 − 178 / 255).
            QVERIFY(widgetimages::expectColor(image, point.x(), point.y(), QColor(73, 73, 73),
                                              QStringLiteral("curves-point-middle")));
            QVERIFY(widgetimages::at(image, point.x() + 4, point.y()).red() > 150);
        }
    }

    void tinyGraphNeverDividesByZero()
    {
        CurvesEditor editor;
        editor.graph->resize(4, 4);
        const PointD point = editor.graph->toCurve(QPointF(3, 3));
        QVERIFY(std::isfinite(point.x) && std::isfinite(point.y));
        editor.setCurves(PrintCurves{{{0.5, NAN}, {2, 0.3}}});
        QVERIFY(editor.graph->grab().width() > 0); // paints the normalised curve
    }
};

QTEST_MAIN(TestCurvesEditor)
#include "tst_curveseditor.moc"
