// The theme: fonts and palette the widgets build on, and no tooltip pop-ups.

#include "ui/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QTest>
#include <QWidget>

namespace {

class EventCounter : public QWidget {
public:
    int toolTips = 0;
    int others = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip)
            ++toolTips;
        else if (event->type() == QEvent::User)
            ++others;
        return QWidget::event(event);
    }
};

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { theme::install(*qApp); }

    void fonts()
    {
        QCOMPARE(QApplication::font().pixelSize(), 12);
        QCOMPARE(theme::bodyFont().pixelSize(), 12);
        QCOMPARE(theme::smallFont().pixelSize(), 11);
        const QFont caption = theme::captionFont();
        QCOMPARE(caption.pixelSize(), 11);
        QCOMPARE(caption.weight(), QFont::DemiBold);
        QCOMPARE(caption.letterSpacingType(), QFont::AbsoluteSpacing);
        QVERIFY(qAbs(caption.letterSpacing() - 0.6) <= 1.0 / 64); // kept in 1/64 steps
        // Without Cascadia Mono or Consolas, the system's fixed-pitch family.
        const QFont mono = theme::monoFont(13);
        QCOMPARE(mono.pixelSize(), 13);
        if (!QFontDatabase::families().contains(QStringLiteral("Cascadia Mono")) &&
            !QFontDatabase::families().contains(QStringLiteral("Consolas")))
            QCOMPARE(mono.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    }

    void palette()
    {
        const QPalette palette = QApplication::palette();
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            QCOMPARE(palette.color(QPalette::Disabled, role), QColor(110, 110, 110));
            QCOMPARE(palette.color(QPalette::Active, role), QColor(230, 230, 230));
            QCOMPARE(palette.color(QPalette::Inactive, role), QColor(230, 230, 230));
        }
        QCOMPARE(palette.color(QPalette::Window), QColor(30, 30, 30));
        QCOMPARE(palette.color(QPalette::Highlight), QColor(250, 183, 0));
        QCOMPARE(palette.color(QPalette::HighlightedText), QColor(24, 24, 24));
        QCOMPARE(palette.color(QPalette::Link), QColor(250, 183, 0).lighter(125));
    }

    void styleSheetUsesAccent()
    {
        const QString sheet = qApp->styleSheet();
        QVERIFY(
            sheet.contains(QStringLiteral("QMenu::item:selected { background: #fab700; color: #181818; }")));
        QVERIFY(sheet.contains(QStringLiteral("QMainWindow::separator:hover { background: #fab700; }")));
        QVERIFY(!sheet.contains(QLatin1Char('%')));
    }

    void toolTipsSwallowed()
    {
        EventCounter widget;
        widget.setToolTip(QStringLiteral("Help text"));
        QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
        QVERIFY(QApplication::sendEvent(&widget, &tip));
        QCOMPARE(widget.toolTips, 0);
        QCOMPARE(widget.toolTip(), QStringLiteral("Help text")); // still readable

        QEvent other(QEvent::User);
        QApplication::sendEvent(&widget, &other);
        QCOMPARE(widget.others, 1);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
