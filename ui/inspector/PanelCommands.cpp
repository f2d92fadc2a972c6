// The control link's panel commands: listing the panel's sections and
// controls, reporting and moving single controls, tool tabs, revealing a
// section, the darkroom "lab" nudges and the Document's loading state. Every
// change goes through the control widget itself, so it takes the road of a
// user's drag or click.
#include "ui/inspector/PanelCommands.h"
#include "ui/inspector/Inspector.h"

#include "document/Document.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QJsonArray>
#include <QTabBar>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A member that is missing or not a string reads as an empty string, so callers cannot tell the
// two apart: {"cmd": 5} names no command, just as {} does.
QString textMember(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

// A whole number, else the fallback (a fraction or another type reads as it).
int intMember(const QJsonObject &o, const char *key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    // The range is tested before the cast, since turning a double outside int's range into an int
    // is undefined. 3.0 passes as 3, while 2.5 and 1e12 give the fallback.
    if (d != std::floor(d) || d < INT_MIN || d > INT_MAX)
        return fallback;
    return int(d);
}

// Missing and non-number members both read as 0. In actOn, "adjust" takes that as a wish for the
// default step, and "set" checks the type itself beforehand.
double numberMember(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : 0.0;
}

// Written with min and max because std::clamp is undefined when the lower bound lies above the
// upper; here the maximum would win.
double clampedToRange(const ParamSlider *s, double value)
{
    return std::min(std::max(value, s->minimum()), s->maximum());
}

// About a two-hundredth of the range in whole units of the shown precision,
// never less than one unit.
double defaultStep(const ParamSlider *s)
{
    // A range of -5 to 5 shown with two decimals has the unit 0.01: 10 / 200 / 0.01 is 5 units, so
    // the step is 0.05. A range of 0 to 1 with one decimal rounds to 0 units and falls back to one
    // unit, 0.1.
    const double unit = std::pow(10.0, -s->decimals());
    const double n = std::round((s->maximum() - s->minimum()) / 200.0 / unit);
    const double step = n * unit;
    return step > unit ? step : unit;
}

// Finds direct children alone, in the order the container holds them as children, which need not
// be the order of its layout. The container must not be null.
QList<Section *> sectionsOf(const QWidget *container)
{
    QList<Section *> list;
    for (QObject *child : container->children())
        if (auto *s = qobject_cast<Section *>(child))
            list.push_back(s);
    return list;
}

// True unless the control, or a group of its section's body it sits in, is
// hidden; the body itself and the section are not looked at.
bool controlVisible(const QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        // This test comes before the hidden one, so the walk ends at the body without reading its
        // flag. That way a control in a closed section still counts as visible, where isVisible()
        // would say no.
        if (qobject_cast<const Section *>(w->parentWidget()))
            return true;
        if (w->isHidden())
            return false;
    }
    return true;
}

// The texts and the index are handed to the lookup on each nudge and no widget is kept, so a row
// follows the panel as it stands at that moment.
struct LabRow {
    const char *section;
    const char *control;
    int index;
};

// Moves of a slider past the whole of its range change nothing more.
qint64 sliderTicks(const ParamSlider *s, qint64 ticks, double step)
{
    // The whole range in steps, rounded up, with one to spare: 0 to 100 by 0.5 gives 201, so a
    // request for a million ticks becomes 201. The callers clamp the resulting value, so the extra
    // step does no harm.
    const double reach = std::ceil((s->maximum() - s->minimum()) / step) + 1;
    // A tiny step can make the reach infinite or too large for an int; the limit is then INT_MAX,
    // which keeps the conversion to qint64 defined.
    const qint64 limit = reach >= 0 && reach < double(INT_MAX) ? qint64(reach) : qint64(INT_MAX);
    return std::clamp(ticks, -limit, limit);
}

// Choice::step moves through the selectable items and wraps round, taking one
// pass over the list per move: one move onto a selectable item, and the rest
// modulo their number, land on the same item as any count of moves.
int choiceTicks(const Choice *choice, int ticks)
{
    // No ticks must mean no move. The formula below would start from -1 here, and with a single
    // selectable item it would come out as one move.
    if (ticks == 0)
        return 0;
    const QAbstractItemModel *model = choice->combo->model();
    qint64 selectable = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->flags(model->index(row, 0)) & Qt::ItemIsEnabled)
            ++selectable;
    // Widened before the sign is turned, since the smallest int has no positive counterpart in 32
    // bits.
    const qint64 size = ticks < 0 ? -qint64(ticks) : qint64(ticks);
    // With 4 selectable items, 10 ticks become 1 + 9 % 4 = 2 moves, and 4 ticks stay 4 moves, a
    // full round. With nothing selectable one move is left, which also avoids a division by zero.
    const int moves = int(selectable == 0 ? 1 : 1 + (size - 1) % selectable);
    return ticks < 0 ? -moves : moves;
}

// Finds the row's control and moves it by its default step, as "adjust" does when no step is
// given. A row that finds no control, or one that is not a ParamSlider, is passed over silently.
void nudgeSlider(const QList<Section *> &sections, const LabRow &row, qint64 ticks)
{
    const QString control = QString::fromLatin1(row.control);
    Section *section = lookup::findSection(sections, QString::fromLatin1(row.section), control);
    const std::optional<NamedControl> found = lookup::findControlAt(section, control, row.index);
    if (!found)
        return;
    if (auto *slider = qobject_cast<ParamSlider *>(found->widget)) {
        const double step = defaultStep(slider);
        const double moved = slider->value() + double(sliderTicks(slider, ticks, step)) * step;
        slider->setValueAndEmit(clampedToRange(slider, moved));
    }
}

// The lab rows that lower a slider take minus the ticks, which a 32-bit
// minimum has no room for.
void lab(const QList<Section *> &sections, const QString &what, qint64 ticks)
{
    const LabRow density{"The Print (Curves+)", "Print exposure|Density", -1};
    const LabRow contrast{"The Print (Curves+)", "Contrast|Grade|Paper grade", -1};
    const LabRow yellow{"Color", "Temperature|Yellow filter", 0};
    const LabRow magenta{"Color", "Tint|Magenta filter", 1};
    // A word that matches none of the branches moves nothing, and handle still answers "ok" for
    // it.
    if (what == QLatin1String("density")) {
        nudgeSlider(sections, density, -ticks);
    } else if (what == QLatin1String("contrast")) {
        nudgeSlider(sections, contrast, ticks);
    } else if (what == QLatin1String("yellow")) {
        nudgeSlider(sections, yellow, ticks);
    } else if (what == QLatin1String("magenta")) {
        nudgeSlider(sections, magenta, ticks);
    } else if (what == QLatin1String("cyan")) {
        // Cyan has no slider of its own here: 2 ticks of it take both filter sliders down by 2 of
        // their own default steps.
        nudgeSlider(sections, yellow, -ticks);
        nudgeSlider(sections, magenta, -ticks);
    }
}

// One control command on a found control; commands a kind has no use for
// change nothing. Returns the error to answer, empty when there is none.
QString actOn(QWidget *widget, const QString &cmd, const QJsonObject &request, int ticks)
{
    // The widget's type picks the branch and the command is read inside it, so "adjust" can mean a
    // step, a flip or a move to another item.
    if (auto *slider = qobject_cast<ParamSlider *>(widget)) {
        if (cmd == QLatin1String("adjust")) {
            // A step that is missing, zero, negative or not a number gives way to the default one,
            // so the direction comes from the sign of the ticks alone. At 90 of 0 to 100, step 5
            // and 4 ticks reach 110, which is clamped to 100.
            const double given = numberMember(request, "step");
            const double step = given > 0 ? given : defaultStep(slider);
            const double moved = slider->value() + step * double(sliderTicks(slider, ticks, step));
            slider->setValueAndEmit(clampedToRange(slider, moved));
        } else if (cmd == QLatin1String("reset")) {
            slider->setValueAndEmit(slider->defaultValue());
        } else if (cmd == QLatin1String("set")) {
            // A value that is there but no number is refused, not read as 0.
            const QJsonValue value = request.value(QLatin1String("value"));
            if (!value.isUndefined() && !value.isDouble())
                return QStringLiteral("value is not a number");
            // A missing value does read as 0 and is then clamped, so on a range of 1 to 10 it sets
            // 1.
            slider->setValueAndEmit(clampedToRange(slider, numberMember(request, "value")));
        }
    } else if (auto *toggle = qobject_cast<ToggleRow *>(widget)) {
        // A toggle flips once however many ticks are asked for and whatever their sign; 2 ticks do
        // not bring it back.
        if ((cmd == QLatin1String("adjust") && ticks != 0) || cmd == QLatin1String("toggle"))
            toggle->click();
    } else if (auto *choice = qobject_cast<Choice *>(widget)) {
        if (cmd == QLatin1String("adjust")) {
            choice->step(choiceTicks(choice, ticks));
        } else if (cmd == QLatin1String("choose")) {
            const QString text = textMember(request, "text");
            // A text wins over an index. It matches the first item that contains it, upper or
            // lower case alike; an unmatched text and a missing index both give -1.
            const int index = text.isEmpty() ? intMember(request, "index", -1)
                                             : choice->combo->findText(text, Qt::MatchContains);
            choice->setIndex(index);
        }
    } else if (auto *segmented = qobject_cast<Segmented *>(widget)) {
        const int n = int(segmented->labels().size());
        if (cmd == QLatin1String("adjust") && n > 0) {
            // With nothing chosen current() may be negative; counting then starts from the first
            // segment.
            const int base = std::max(segmented->current(), 0);
            // The remainder first: base + ticks can pass the largest int.
            segmented->click(((base + ticks % n) % n + n) % n);
        } else if (cmd == QLatin1String("choose")) {
            segmented->click(intMember(request, "index", 0));
        }
    }
    // A command the kind does not know, such as "choose" on a slider, also ends here, and the
    // caller gets the control's unchanged state.
    return {};
}

} // namespace

namespace panelcommands {

// Shared by "describe", "get" and the answer to a control command, so a client reads the same
// members from each. A widget of none of the four kinds gets just its section, label and
// visibility.
QJsonObject describeControl(const QString &sectionKey, const NamedControl &control)
{
    QJsonObject o{
        {"section", sectionKey}, {"control", control.label}, {"visible", controlVisible(control.widget)}};
    if (const auto *slider = qobject_cast<const ParamSlider *>(control.widget)) {
        const double min = slider->minimum(), max = slider->maximum(), value = slider->value();
        o.insert("kind", "slider");
        o.insert("value", value);
        o.insert("min", min);
        o.insert("max", max);
        o.insert("default", slider->defaultValue());
        o.insert("text", slider->valueText());
        // The value's place in the range from 0 to 1: 50 in 0 to 200 is 0.25. An empty range gives
        // 0 in place of a division by zero.
        o.insert("position", min < max ? (value - min) / (max - min) : 0.0);
    } else if (const auto *toggle = qobject_cast<const ToggleRow *>(control.widget)) {
        o.insert("kind", "toggle");
        o.insert("on", toggle->isChecked());
        o.insert("text", toggle->isChecked() ? "On" : "Off");
    } else if (const auto *choice = qobject_cast<const Choice *>(control.widget)) {
        QJsonArray options;
        // Rows that cannot be selected are listed too, so a position in "options" is the combo's
        // own index and can be sent back with "choose".
        for (int i = 0; i < choice->combo->count(); ++i)
            options.append(choice->combo->itemText(i).trimmed());
        o.insert("kind", "choice");
        o.insert("text", choice->combo->currentText().trimmed());
        o.insert("index", choice->combo->currentIndex());
        o.insert("count", choice->combo->count());
        o.insert("options", options);
    } else if (const auto *segmented = qobject_cast<const Segmented *>(control.widget)) {
        const QStringList labels = segmented->labels();
        const int index = segmented->current();
        o.insert("kind", "segmented");
        o.insert("options", QJsonArray::fromStringList(labels));
        o.insert("index", index);
        o.insert("text", index >= 0 && index < labels.size() ? labels[index] : QString());
    }
    return o;
}

// Sections are gathered afresh for each request. The column and the document must be set, while
// the tab bar and scrollTo may be missing. A command not named in the chain below is taken as one
// for a single control and goes to actOn.
QJsonObject handle(const Panel &panel, const QJsonObject &request)
{
    const QString cmd = textMember(request, "cmd");
    const QList<Section *> sections = sectionsOf(panel.column);
    Document &document = *panel.document;
    QTabBar *tabBar = panel.tabBar;
    const QString mode =
        document.currentLook().recipe.noFilm ? QStringLiteral("raw") : QStringLiteral("film");
    QJsonObject reply;

    if (cmd == QLatin1String("stats")) {
        reply.insert("breakdown", document.renderBreakdown());
        reply.insert("decoding", document.decodingNow());
        // Narrower than "decoding": during a quiet redecode that one is true and this one false.
        reply.insert("showsDecoding", document.decodingNow() && !document.quietRedecodeNow());
        reply.insert("opening", document.isLoading());
    } else if (cmd == QLatin1String("describe")) {
        const QStringList tabNames = toolTabNames();
        QJsonArray list;
        for (Section *s : sections) {
            QJsonArray tabs;
            // Bit n stands for the tab with id n, and the loop leaves out id 0. Bits 6, binary
            // 110, lists the names 1 and 2.
            const unsigned bits = sectionTabs(s->key());
            for (int id = 1; id < tabNames.size(); ++id)
                if (bits >> id & 1u)
                    tabs.append(tabNames[id]);
            QJsonArray controls;
            for (const NamedControl &c : lookup::controlsIn(s))
                controls.append(describeControl(s->key(), c));
            list.append(QJsonObject{{"id", s->key()},
                                    {"title", s->title()},
                                    {"shown", !s->isHidden()},
                                    {"collections", tabs},
                                    {"controls", controls}});
        }
        reply.insert("sections", list);
        reply.insert("mode", mode);
        reply.insert("tab", tabBar && tabBar->currentIndex() >= 0 ? tabBar->tabText(tabBar->currentIndex())
                                                                  : QString());
    } else if (cmd == QLatin1String("get")) {
        QJsonArray values;
        // One value is added per target, in the order asked, so the client can pair them by
        // position; a control that is not found keeps its place with a "missing" entry. Targets
        // that are not an array give an empty list.
        for (const QJsonValue &element : request.value("targets").toArray()) {
            const QJsonObject target = element.toObject();
            const QString control = textMember(target, "control");
            Section *section = lookup::findSection(sections, textMember(target, "section"), control);
            if (const auto found = lookup::findControlAt(section, control, intMember(target, "index", -1))) {
                values.append(describeControl(section->key(), *found));
            } else {
                QJsonObject missing{{"missing", true}};
                for (const char *key : {"section", "control"})
                    if (target.contains(QLatin1String(key)))
                        missing.insert(QLatin1String(key), target.value(QLatin1String(key)));
                values.append(missing);
            }
        }
        reply.insert("values", values);
        reply.insert("mode", mode);
    } else if (cmd == QLatin1String("tab")) {
        const QString name = textMember(request, "name");
        // The name is compared with the trimmed tab text. Without a tab bar or a match the reply
        // stays empty, with no "ok".
        for (int i = 0; tabBar && i < tabBar->count(); ++i)
            if (tabBar->tabText(i).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                tabBar->setCurrentIndex(i);
                reply.insert("ok", true);
            }
    } else if (cmd == QLatin1String("lab")) {
        lab(sections, textMember(request, "what"), intMember(request, "ticks", 1));
        reply.insert("ok", true);
    } else {
        const QString control = textMember(request, "control");
        Section *section = lookup::findSection(sections, textMember(request, "section"), control);
        // Answered before the control lookup because a section is enough here; when there is none,
        // the reply is empty, not an error.
        if (cmd == QLatin1String("reveal")) {
            if (section) {
                section->setExpanded(true);
                if (panel.scrollTo)
                    panel.scrollTo(section);
                reply.insert("ok", true);
            }
            return reply;
        }
        const auto found = lookup::findControlAt(section, control, intMember(request, "index", -1));
        if (!found)
            return QJsonObject{{"error", "no such control"}};
        const QString error = actOn(found->widget, cmd, request, intMember(request, "ticks", 1));
        if (!error.isEmpty())
            return QJsonObject{{"error", error}};
        // Described after the action, so the client gets the value the widget ended on, not the
        // one it asked for.
        reply.insert("value", describeControl(section->key(), *found));
    }
    return reply;
}

} // namespace panelcommands
