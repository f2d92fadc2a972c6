// The labelled slider row: its value text, silent setters and one
// valueChanged per user act, typed values (under a German locale too), and the
// help marks with their pop-up.

#include "ui/HelpMarks.h"
#include "ui/ParamSlider.h"
#include "ui/Theme.h"
#include "ui/ValueSlider.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

QLabel *valueLabel(ParamSlider &row)
{
    for (QLabel *label : row.findChildren<QLabel *>())
        if (label->text() == row.valueText() && label != row.findChild<QLabel *>())
            return label;
    return nullptr;
}

void type(ParamSlider &row, const QString &text, Qt::Key finish)
{
    QTest::mouseDClick(valueLabel(row), Qt::LeftButton);
    QLineEdit *edit = row.findChild<QLineEdit *>();
    QVERIFY(row.isTyping());
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, finish);
}

QFrame *openPopup()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("helpPop") && widget->isVisible())
            return static_cast<QFrame *>(widget);
    return nullptr;
}

} // namespace

class TestParamSlider : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { theme::install(*qApp); }

    void valueText_data()
    {
        QTest::addColumn<double>("defaultValue");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("plus over a zero default") << 0.0 << 12.5 << "+12.5%";
        QTest::newRow("minus of the number only") << 0.0 << -3.0 << "-3.0%";
        QTest::newRow("no plus over another default") << 10.0 << 12.5 << "12.5%";
        QTest::newRow("negative zero") << 0.0 << -0.01 << "0.0%";
        QTest::newRow("zero") << 0.0 << 0.0 << "0.0%";
    }
    void valueText()
    {
        QFETCH(double, defaultValue);
        QFETCH(double, value);
        QFETCH(QString, text);
        ParamSlider row(QStringLiteral("Amount"), -50, 50, defaultValue, 1, QStringLiteral("%"));
        row.setValue(value);
        QCOMPARE(row.valueText(), text);
    }

    void formatterAddsItsText()
    {
        ParamSlider row(QStringLiteral("Temperature"), -100, 100, 0, 0, QString());
        row.setFormat(
            [](double v) { return v == 0 ? QString() : QStringLiteral("%1 K").arg(5000 + v * 10); });
        row.setValue(20);
        QCOMPARE(row.valueText(), QStringLiteral("+20  5200 K"));
        row.setValue(0);
        QCOMPARE(row.valueText(), QStringLiteral("0"));
    }

    // Panels set every row on each refresh, mostly to the value it shows; the
    // text still follows a new default, a range that clamps, and whatever
    // else a formatter reads.
    void textFollowsEverythingItShows()
    {
        ParamSlider row(QStringLiteral("Amount"), -50, 50, 0, 1, QStringLiteral("%"));
        row.setValue(12.5);
        row.setValue(12.5);
        QCOMPARE(row.valueText(), QStringLiteral("+12.5%"));
        row.setDefault(10);
        QCOMPARE(row.valueText(), QStringLiteral("12.5%"));
        row.setRange(-5, 5);
        QCOMPARE(row.valueText(), QStringLiteral("5.0%"));
        row.setRange(-5, 5);
        row.setValue(5);
        QCOMPARE(row.valueText(), QStringLiteral("5.0%"));

        int kelvin = 5000;
        ParamSlider filter(QStringLiteral("Filter"), -100, 100, 0, 0, QString());
        filter.setFormat([&kelvin](double) { return QStringLiteral("%1 K").arg(kelvin); });
        filter.setValue(20);
        kelvin = 6500;
        filter.setValue(20);
        QCOMPARE(filter.valueText(), QStringLiteral("+20  6500 K"));
        kelvin = 3000;
        filter.setRange(-100, 100);
        filter.setDefault(0);
        QCOMPARE(filter.valueText(), QStringLiteral("+20  3000 K"));
    }

    void wedgeFromTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wedge");
        QTest::newRow("range") << "Blacks range" << true;
        QTest::newRow("RANGE") << "Toe RANGE" << true;
        QTest::newRow("Width") << "Width" << true;
        QTest::newRow("width") << "width" << false;
        QTest::newRow("plain") << "Density" << false;
    }
    void wedgeFromTheName()
    {
        QFETCH(QString, name);
        QFETCH(bool, wedge);
        ParamSlider row(name, 0, 100, 0, 0, QString());
        QCOMPARE(row.slider()->isWedge(), wedge);
        row.setName(QStringLiteral("Density"));
        QVERIFY(!row.slider()->isWedge());
    }

    void settersSilentUserActsEmitOnce()
    {
        ParamSlider row(QStringLiteral("Amount"), -100, 100, 0, 0, QString());
        row.resize(228, 50);
        QSignalSpy changed(&row, &ParamSlider::valueChanged);
        row.setValue(30);
        row.setRange(-50, 50);
        row.setDefault(5);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(row.value(), 30.0);

        QTest::keyClick(row.slider(), Qt::Key_Right); // one step of 1 on −50..50
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toDouble(), 31.0);

        QTest::mouseDClick(row.findChild<QLabel *>(), Qt::LeftButton); // the name resets
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).toDouble(), 5.0);

        emit row.slider()->resetRequested();
        QCOMPARE(changed.count(), 3);

        row.setValueAndEmit(80);
        QCOMPARE(changed.count(), 4);
        QCOMPARE(changed.last().at(0).toDouble(), 50.0);
    }

    void typedValues_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("emitted");
        QTest::newRow("comma and unit") << "C"
                                        << "12,5 %" << 12.5 << 1;
        QTest::newRow("comma under German") << "de_DE"
                                            << "12,5 %" << 12.5 << 1;
        QTest::newRow("point under German") << "de_DE"
                                            << "7.25" << 7.25 << 1;
        QTest::newRow("clamped") << "C"
                                 << "900" << 50.0 << 1;
        QTest::newRow("letters") << "C"
                                 << "abc" << 3.0 << 0;
        QTest::newRow("unit only") << "C"
                                   << "%" << 3.0 << 0;
    }
    void typedValues()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        QFETCH(int, emitted);
        QLocale::setDefault(QLocale(locale));
        ParamSlider row(QStringLiteral("Amount"), -50, 50, 0, 2, QStringLiteral("%"));
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        row.setValue(3);
        QSignalSpy changed(&row, &ParamSlider::valueChanged);
        type(row, typed, Qt::Key_Return);
        QLocale::setDefault(QLocale::c());
        QVERIFY(!row.isTyping());
        QCOMPARE(row.value(), stored);
        QCOMPARE(changed.count(), emitted);
    }

    void escapeThenFocusLossCommitsNothing()
    {
        QWidget window;
        auto *row = new ParamSlider(QStringLiteral("Amount"), -50, 50, 0, 0, QString(), &window);
        auto *other = new QLineEdit(&window);
        other->move(0, 60);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy changed(row, &ParamSlider::valueChanged);
        type(*row, QStringLiteral("20"), Qt::Key_Escape);
        QVERIFY(!row->isTyping());
        other->setFocus();
        QApplication::processEvents();
        QCOMPARE(row->value(), 0.0);
        QCOMPARE(changed.count(), 0);
    }

    void disabledRowDoesNotStartTyping()
    {
        ParamSlider row(QStringLiteral("Amount"), -50, 50, 0, 0, QString());
        row.show();
        row.setEnabled(false);
        QTest::mouseDClick(valueLabel(row), Qt::LeftButton);
        QVERIFY(!row.isTyping());
    }

    void helpMarksShowAndHideTogether()
    {
        setHelpMarksShown(true);
        auto first = std::make_unique<ParamSlider>(QStringLiteral("One"), 0, 1, 0, 0, QString());
        auto second = std::make_unique<ParamSlider>(QStringLiteral("Two"), 0, 1, 0, 0, QString());
        first->show();
        second->show();
        QVERIFY(first->findChild<QToolButton *>()->isVisible());
        second.reset(); // its mark is skipped from now on
        setHelpMarksShown(false);
        QVERIFY(!first->findChild<QToolButton *>()->isVisible());
        ParamSlider later(QStringLiteral("Three"), 0, 1, 0, 0, QString());
        later.show();
        QVERIFY(!later.findChild<QToolButton *>()->isVisible());
        QVERIFY(!helpMarksShown());
    }

    void popupStaysOnScreen()
    {
        setHelpMarksShown(true);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        ParamSlider row(QStringLiteral("Density"), 0, 1, 0, 0, QString());
        row.setTip(QStringLiteral("Line one\nline two"));
        row.setWindowFlags(Qt::FramelessWindowHint);
        row.resize(200, 50);
        row.move(area.right() - 200, area.bottom() - 50);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        auto *mark = row.findChild<QToolButton *>();
        QTest::mouseClick(mark, Qt::LeftButton);
        QFrame *popup = openPopup();
        QVERIFY(popup);
        const QRect shown = popup->frameGeometry();
        QVERIFY2(area.contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(shown.x())
                                                      .arg(shown.y())
                                                      .arg(shown.width())
                                                      .arg(shown.height())));
        QVERIFY(shown.bottom() < mark->mapToGlobal(QPoint(0, 0)).y()); // above the mark
        const QList<QLabel *> labels = popup->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels.at(0)->text(), QStringLiteral("Density"));
        QVERIFY(labels.at(1)->text().startsWith(QStringLiteral("Line one<br>line two<br><br>Double-click")));
        popup->close();
    }
};

QTEST_MAIN(TestParamSlider)
#include "tst_paramslider.moc"
