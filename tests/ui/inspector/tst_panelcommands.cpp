// The control link's panel commands: finding sections and controls by the
// names a client sends (on small hand-made panels), and the commands on the
// real develop panel over the scripted engine.

#include "document/DocumentRig.h"
#include "document/IsolatedFolders.h"

#include "net/ControlLink.h"
#include "platform/AppSettings.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/inspector/ControlLookup.h"
#include "ui/inspector/Inspector.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QLabel>
#include <QTabBar>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <climits>

namespace {

QStringList labelsOf(const QList<NamedControl> &controls)
{
    QStringList labels;
    for (const NamedControl &c : controls)
        labels << c.label;
    return labels;
}

// A section whose body holds the given widgets, in order.
Section *sectionWith(const QString &title, std::initializer_list<QWidget *> widgets)
{
    auto *s = new Section(title, {}, true);
    for (QWidget *w : widgets)
        s->contentLayout()->addWidget(w);
    return s;
}

// A segmented row beside its labels, as panels lay them out.
QWidget *segmentedRow(const QStringList &labelTexts, Segmented **segmented)
{
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    for (const QString &text : labelTexts)
        layout->addWidget(new QLabel(text));
    *segmented = new Segmented({"A", "B", "C"});
    layout->addWidget(*segmented);
    return row;
}

// The editor as the link's own commands read it; the panel commands go to the
// real Inspector.
struct StillEditor : controllink::EditorView {
    bool rawEdit() const override { return true; }
    QString openPath() const override { return {}; }
    QString pendingPath() const override { return {}; }
    QList<controllink::PresetEntry> presets() const override { return {}; }
    QStringList userGroups() const override { return {}; }
    void reloadPresets() override {}
    void applyPreset(qsizetype) override {}
};

QTcpSocket *connectedClient(quint16 port, QObject *parent)
{
    auto *socket = new QTcpSocket(parent);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket->waitForConnected(3000) ? socket : nullptr;
}

QJsonObject findIn(const QJsonArray &list, const char *key, const QString &value)
{
    for (const QJsonValue &v : list)
        if (v.toObject().value(QLatin1String(key)).toString() == value)
            return v.toObject();
    return {};
}

} // namespace

class PanelCommandsTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    std::unique_ptr<DocumentRig> rig;
    std::unique_ptr<Inspector> inspector;

    QJsonObject send(const QJsonObject &request) { return inspector->handleCommand(request); }
    // The described control of one target.
    QJsonObject get(const QString &section, const QString &control)
    {
        const QJsonObject reply =
            send({{"cmd", "get"},
                  {"targets", QJsonArray{QJsonObject{{"section", section}, {"control", control}}}}});
        return reply.value("values").toArray().at(0).toObject();
    }

private slots:
    void initTestCase() { isolateFolders(root.path()); }

    void init()
    {
        appSettings()->remove("vocabulary");
        appSettings()->remove("toolCollection");
        DocumentRig::Options options;
        options.pictures = root.path();
        rig = std::make_unique<DocumentRig>(options);
    }
    void cleanup()
    {
        inspector.reset();
        rig.reset();
    }

    // Labels are trimmed and counted per panel; lookups ignore case, take the
    // first alternative that matches anything, and fall back to a position.
    void controlsAndTheirNames()
    {
        Segmented *segmented = nullptr, *blankLabelled = nullptr;
        std::unique_ptr<Section> s(sectionWith(
            "Tone",
            {new ParamSlider(" Amount ", 0, 100, 0, 0, {}), new ParamSlider("Amount", 0, 100, 0, 0, {}),
             new ParamSlider("Tint", -50, 50, 0, 0, {}), new ParamSlider("tint", -50, 50, 0, 0, {}),
             new ParamSlider("   ", 0, 1, 0, 2, {}), new ToggleRow("Auto"), new Choice("Mode"),
             segmentedRow({"", "Look"}, &segmented), segmentedRow({" ", "Late"}, &blankLabelled),
             new ParamSlider("Yellow filter", 0, 1, 0, 2, {})}));
        QCOMPARE(
            labelsOf(lookup::controlsIn(s.get())),
            QStringList({"Amount", "Amount 2", "Tint", "tint", "Auto", "Mode", "Look", "Yellow filter"}));

        QCOMPARE(lookup::findControl(s.get(), "amount 2")->label, QStringLiteral("Amount 2"));
        QCOMPARE(lookup::findControl(s.get(), "TINT")->label, QStringLiteral("Tint"));
        QCOMPARE(lookup::findControl(s.get(), "look")->widget, segmented);
        // An earlier alternative wins wherever its control stands.
        QCOMPARE(lookup::findControl(s.get(), "  Yellow filter |Tint|")->label,
                 QStringLiteral("Yellow filter"));
        QCOMPARE(lookup::findControl(s.get(), "Temperature|Yellow filter")->label,
                 QStringLiteral("Yellow filter"));
        QVERIFY(!lookup::findControl(s.get(), "Late"));
        QVERIFY(!lookup::findControl(nullptr, "Amount"));

        QCOMPARE(lookup::findControlAt(s.get(), "nothing", 0)->label, QStringLiteral("Amount"));
        QVERIFY(!lookup::findControlAt(s.get(), "nothing", -1));
        QVERIFY(!lookup::findControlAt(s.get(), "nothing", 8));
        QVERIFY(!lookup::findControlAt(nullptr, "nothing", 0));
    }

    // A section holding the wanted control is preferred, then one the panel
    // wants shown; the alternatives' order decides between equals.
    void sectionsByName()
    {
        std::unique_ptr<Section> colour(
            sectionWith("Color", {new ParamSlider("Temperature", 0, 1, 0, 2, {})}));
        std::unique_ptr<Section> print(sectionWith("Print", {new ParamSlider("Density", 0, 1, 0, 2, {})}));
        std::unique_ptr<Section> hidden(sectionWith("Hidden", {new ParamSlider("Density", 0, 1, 0, 2, {})}));
        std::unique_ptr<Section> twin(sectionWith("Color", {new ParamSlider("Tint", 0, 1, 0, 2, {})}));
        hidden->setVisible(false);
        print->setTitle("The Print");
        const QList<Section *> all{colour.get(), print.get(), hidden.get(), twin.get()};

        QCOMPARE(lookup::findSection(all, "color", {}), colour.get());
        QCOMPARE(lookup::findSection(all, "the print", {}), print.get());
        QCOMPARE(lookup::findSection(all, "print", {}), print.get());
        QCOMPARE(lookup::findSection(all, "Hidden|Print", "Density"), print.get());
        QCOMPARE(lookup::findSection(all, "Hidden|Color", "Density"), hidden.get());
        // The same title twice: only the first is reached, control or not.
        QCOMPARE(lookup::findSection(all, "Color", "Tint"), colour.get());
        // No section holds the control: the first match, or a later one the
        // panel wants shown.
        QCOMPARE(lookup::findSection(all, "Color", "Density"), colour.get());
        QCOMPARE(lookup::findSection(all, "Hidden|Print", "Nothing"), print.get());
        QVERIFY(!lookup::findSection(all, {}, {}));
        QVERIFY(!lookup::findSection(all, "||", {}));
        QVERIFY(!lookup::findSection(all, "Nowhere", "Density"));
    }

    // Descriptions: "visible" reads only hiding inside the section's body.
    void descriptions()
    {
        inspector = std::make_unique<Inspector>(*rig->doc, nullptr);
        Segmented *segmented = nullptr;
        auto *slider = new ParamSlider("Flat", 5, 5, 5, 0, {});
        auto *hiddenToggle = new ToggleRow("Quiet");
        std::unique_ptr<Section> s(
            sectionWith("Mine", {segmentedRow({"Look"}, &segmented), slider, hiddenToggle}));
        hiddenToggle->hide();
        s->setExpanded(false);
        const QList<NamedControl> controls = lookup::controlsIn(s.get());
        QCOMPARE(controls.size(), 3);

        const QJsonObject seg = inspector->describeControl("Mine", controls[0]);
        QCOMPARE(seg.value("kind").toString(), QStringLiteral("segmented"));
        QCOMPARE(seg.value("index").toInt(), -1);
        QCOMPARE(seg.value("text").toString(), QString());
        QCOMPARE(seg.value("visible").toBool(), true);
        const QJsonObject flat = inspector->describeControl("Mine", controls[1]);
        QCOMPARE(flat.value("position").toDouble(), 0.0);
        QCOMPARE(flat.value("default").toDouble(), 5.0);
        const QJsonObject quiet = inspector->describeControl("Mine", controls[2]);
        QCOMPARE(quiet.value("visible").toBool(), false);
        QCOMPARE(quiet.value("text").toString(), QStringLiteral("Off"));
    }

    // The commands on the real panel: what each reads and changes, and the
    // replies for names that find nothing.
    void commandsOnThePanel()
    {
        QVERIFY(rig->open("chart.dng"));
        inspector = std::make_unique<Inspector>(*rig->doc, nullptr);

        const QJsonObject stats = send({{"cmd", "stats"}});
        QCOMPARE(stats.value("opening").toBool(), false);
        QVERIFY(stats.contains("breakdown") && stats.contains("showsDecoding"));

        const QJsonObject described = send({{"cmd", "describe"}});
        QCOMPARE(described.value("mode").toString(), QStringLiteral("raw"));
        QCOMPARE(described.value("tab").toString().trimmed(), QStringLiteral("All"));
        const QJsonObject presets = findIn(described.value("sections").toArray(), "id", "Presets");
        QCOMPARE(presets.value("collections").toArray(), QJsonArray({"Presets"}));

        // A slider: the default step twice, a value clamped, back to its default.
        const QJsonObject before = get("Basic", "Exposure");
        QCOMPARE(before.value("kind").toString(), QStringLiteral("slider"));
        const double min = before.value("min").toDouble(), max = before.value("max").toDouble();
        const QJsonObject adjusted =
            send({{"cmd", "adjust"}, {"section", "basic"}, {"control", "EXPOSURE"}, {"ticks", 2}});
        const double step =
            adjusted.value("value").toObject().value("value").toDouble() - before.value("value").toDouble();
        QVERIFY2(step > 0 && step < (max - min) / 50, qPrintable(QString::number(step)));
        QCOMPARE(rig->doc->currentLook().recipe.exposureEV,
                 adjusted.value("value").toObject().value("value").toDouble());
        send({{"cmd", "set"}, {"section", "Basic"}, {"control", "Exposure"}, {"value", 1e9}});
        QCOMPARE(get("Basic", "Exposure").value("value").toDouble(), max);
        send({{"cmd", "reset"}, {"section", "Basic"}, {"control", "Exposure"}});
        QCOMPARE(get("Basic", "Exposure").value("value").toDouble(), before.value("default").toDouble());

        // Not found: an error for a control command, "missing" for get, an
        // empty reply for reveal and tab.
        QCOMPARE(send({{"cmd", "adjust"}, {"section", "Basic"}, {"control", "Nothing"}}),
                 QJsonObject({{"error", "no such control"}}));
        QCOMPARE(send({}), QJsonObject({{"error", "no such control"}}));
        const QJsonObject missing = get("Basic", "Nothing");
        QCOMPARE(missing.value("missing").toBool(), true);
        QCOMPARE(missing.value("control").toString(), QStringLiteral("Nothing"));
        QVERIFY(send({{"cmd", "reveal"}, {"section", "Nowhere"}}).isEmpty());
        QVERIFY(send({{"cmd", "tab"}, {"name", "Nowhere"}}).isEmpty());
        // An unknown command (a known one in other letter case) changes nothing.
        const QJsonObject unknown = send({{"cmd", "Adjust"}, {"section", "Basic"}, {"control", "Exposure"}});
        QCOMPARE(unknown.value("value").toObject().value("value").toDouble(),
                 before.value("default").toDouble());

        QCOMPARE(send({{"cmd", "tab"}, {"name", "film"}}).value("ok").toBool(), true);
        QCOMPARE(send({{"cmd", "describe"}}).value("tab").toString().trimmed(), QStringLiteral("Film"));
        QCOMPARE(send({{"cmd", "reveal"}, {"section", "Basic"}}).value("ok").toBool(), true);
        QCOMPARE(send({{"cmd", "lab"}, {"what", "Density"}}), QJsonObject({{"ok", true}}));
    }

    // "lab" moves the print's filters in darkroom terms: cyan lowers yellow
    // and magenta together.
    void labNudgesTheFilters()
    {
        QVERIFY(rig->open("chart.dng"));
        inspector = std::make_unique<Inspector>(*rig->doc, nullptr);
        const QJsonObject yellow = get("Color", "Temperature|Yellow filter");
        const QJsonObject magenta = get("Color", "Tint|Magenta filter");
        QCOMPARE(yellow.value("kind").toString(), QStringLiteral("slider"));
        QCOMPARE(magenta.value("kind").toString(), QStringLiteral("slider"));
        QCOMPARE(send({{"cmd", "lab"}, {"what", "cyan"}, {"ticks", 2}}), QJsonObject({{"ok", true}}));
        QVERIFY(get("Color", "Temperature|Yellow filter").value("value").toDouble() <
                yellow.value("value").toDouble());
        QVERIFY(get("Color", "Tint|Magenta filter").value("value").toDouble() <
                magenta.value("value").toDouble());
    }

    // Choices by text or index, segmented rows wrapping, toggles flipping.
    void choicesSegmentsAndToggles()
    {
        inspector = std::make_unique<Inspector>(*rig->doc, nullptr);
        auto *choice = new Choice("Pick");
        for (const char *text : {"First", "Second", "Third"})
            choice->addItem(text, text);
        Segmented *segmented = nullptr;
        auto *toggle = new ToggleRow("Flip");
        auto *section = new Section("Extra", {}, true);
        section->contentLayout()->addWidget(choice);
        section->contentLayout()->addWidget(segmentedRow({"Parts"}, &segmented));
        section->contentLayout()->addWidget(toggle);
        section->setParent(inspector->widget());

        const auto cmd = [&](QJsonObject request) {
            request.insert("section", "Extra");
            return send(request).value("value").toObject();
        };
        QCOMPARE(cmd({{"cmd", "choose"}, {"control", "Pick"}, {"text", "THI"}}).value("index").toInt(), 2);
        QCOMPARE(cmd({{"cmd", "choose"}, {"control", "Pick"}, {"text", "none"}}).value("index").toInt(), 2);
        QCOMPARE(cmd({{"cmd", "choose"}, {"control", "nothing"}, {"index", 0}}).value("index").toInt(), 0);
        QCOMPARE(cmd({{"cmd", "adjust"}, {"control", "Parts"}}).value("index").toInt(), 1);
        segmented->click(1);
        QCOMPARE(cmd({{"cmd", "adjust"}, {"control", "Parts"}, {"ticks", -4}}).value("index").toInt(), 0);
        QCOMPARE(cmd({{"cmd", "choose"}, {"control", "Parts"}}).value("index").toInt(), 0);
        QCOMPARE(cmd({{"cmd", "adjust"}, {"control", "Flip"}, {"ticks", -3}}).value("on").toBool(), true);
        QCOMPARE(cmd({{"cmd", "adjust"}, {"control", "Flip"}, {"ticks", 0}}).value("on").toBool(), true);
        QCOMPARE(cmd({{"cmd", "toggle"}, {"control", "Flip"}}).value("on").toBool(), false);
        // A fraction where a whole number belongs reads as the default.
        QCOMPARE(cmd({{"cmd", "adjust"}, {"control", "Parts"}, {"ticks", 1.5}}).value("index").toInt(), 1);
    }

    // Ticks of any size, the 32-bit extremes included, move a control as far
    // as that many single moves would, and no further.
    void extremeTicks_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("index"); // the index after the move
        // Pick: heading, A, B, heading, C; A chosen. Three selectable items.
        QTest::newRow("choice, largest") << "Pick" << INT_MAX << 2;   // 2^31-1 = 1 (mod 3): B
        QTest::newRow("choice, smallest") << "Pick" << INT_MIN << 2;  // -2^31 = 1 (mod 3): B
        QTest::newRow("choice, a round and one") << "Pick" << 4 << 2; // past the headings
        QTest::newRow("choice, one back") << "Pick" << -1 << 4;       // wraps to C
        // Parts: three segments, the second chosen.
        QTest::newRow("segmented, largest") << "Parts" << INT_MAX << 2;
        QTest::newRow("segmented, smallest") << "Parts" << INT_MIN << 2;
        QTest::newRow("segmented, minus four") << "Parts" << -4 << 0;
    }
    void extremeTicks()
    {
        QFETCH(QString, control);
        QFETCH(int, ticks);
        QFETCH(int, index);
        inspector = std::make_unique<Inspector>(*rig->doc, nullptr);
        auto *choice = new Choice("Pick");
        choice->addHeading("Warm");
        choice->addItem("A", "a");
        choice->addItem("B", "b");
        choice->addHeading("Cold");
        choice->addItem("C", "c");
        choice->setIndex(1);
        Segmented *segmented = nullptr;
        auto *section = new Section("Extra", {}, true);
        section->contentLayout()->addWidget(choice);
        section->contentLayout()->addWidget(segmentedRow({"Parts"}, &segmented));
        section->setParent(inspector->widget());
        segmented->click(1);

        const QJsonObject reply =
            send({{"cmd", "adjust"}, {"section", "Extra"}, {"control", control}, {"ticks", ticks}});
        QCOMPARE(reply.value("value").toObject().value("index").toInt(), index);
    }

    // Sliders: the extremes reach the ends of the range, also where a lab row
    // moves the slider by minus the ticks. A "set" whose value is no number is
    // refused and leaves the slider; one without a value sets 0 as before.
    void slidersAtTheExtremes()
    {
        QVERIFY(rig->open("chart.dng"));
        inspector = std::make_unique<Inspector>(*rig->doc, nullptr);
        const QJsonObject exposure = get("Basic", "Exposure");
        const double min = exposure.value("min").toDouble(), max = exposure.value("max").toDouble();
        const auto adjust = [&](int ticks) {
            return send({{"cmd", "adjust"}, {"section", "Basic"}, {"control", "Exposure"}, {"ticks", ticks}})
                .value("value")
                .toObject()
                .value("value")
                .toDouble();
        };
        QCOMPARE(adjust(INT_MAX), max);
        QCOMPARE(adjust(INT_MIN), min);

        const QString density = "Print exposure|Density";
        const QJsonObject print = get("The Print (Curves+)", density);
        QCOMPARE(print.value("kind").toString(), QStringLiteral("slider"));
        QCOMPARE(send({{"cmd", "lab"}, {"what", "density"}, {"ticks", INT_MIN}}),
                 QJsonObject({{"ok", true}}));
        QCOMPARE(get("The Print (Curves+)", density).value("value").toDouble(),
                 print.value("max").toDouble());

        const QJsonObject refused =
            send({{"cmd", "set"}, {"section", "Basic"}, {"control", "Exposure"}, {"value", "two"}});
        QCOMPARE(refused, QJsonObject({{"error", "value is not a number"}}));
        QCOMPARE(get("Basic", "Exposure").value("value").toDouble(), min);
        QVERIFY(send({{"cmd", "set"}, {"section", "Basic"}, {"control", "Exposure"}, {"value", QJsonValue()}})
                    .contains("error"));
        send({{"cmd", "set"}, {"section", "Basic"}, {"control", "Exposure"}});
        QCOMPARE(get("Basic", "Exposure").value("value").toDouble(), std::clamp(0.0, min, max));
    }

    // Over the link: an adjust of 2^31 ticks on the rendering engine is
    // answered, and a second client's "hello" after it, within moments.
    void hugeAdjustKeepsTheLinkAnswering()
    {
        QVERIFY(rig->open("chart.dng"));
        inspector = std::make_unique<Inspector>(*rig->doc, nullptr);
        QCOMPARE(get("Profile", "Rendering engine").value("kind").toString(), QStringLiteral("choice"));
        StillEditor editor;
        ControlLink::Setup setup;
        setup.port = 0;
        ControlLink link(&editor, inspector.get(), setup);
        QObject owner;
        QTcpSocket *first = connectedClient(link.port(), &owner);
        QTcpSocket *second = connectedClient(link.port(), &owner);
        QVERIFY(first && second);
        // From the request on: the adjust runs on the thread that waits here.
        QDeadlineTimer deadline(10000);
        first->write("{\"cmd\":\"adjust\",\"section\":\"Profile\",\"control\":\"Rendering engine\","
                     "\"ticks\":2147483647}\n");
        QTest::qWait(20);
        second->write("{\"cmd\":\"hello\"}\n");
        while (!(first->canReadLine() && second->canReadLine()) && !deadline.hasExpired())
            QTest::qWait(5);
        QVERIFY2(first->canReadLine(), "the adjust was not answered");
        QVERIFY2(second->canReadLine(), "the second client was not answered");
        QVERIFY(second->readLine().startsWith("{\"app\":\"Halvex\""));
        QVERIFY(first->readLine().startsWith("{\"value\":"));
    }
};

QTEST_MAIN(PanelCommandsTest)
#include "tst_panelcommands.moc"
