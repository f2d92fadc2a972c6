/*
 * Keeps a list of rule objects, builds a row of widgets for each, and turns the list into search
 * queries for its listeners. A row's handler writes into its Rule, then rebuildRows() recreates
 * the rows if their shape may have changed, and announce() refreshes the summary and emits
 * changed(). The rules sit behind unique_ptr, so the raw pointers held by the row handlers survive
 * growth of the vector. Rows in rulesLayout follow the order of rules, which the field menu relies
 * on to find a row after a rebuild.
 */
#include "ui/library/FilterBuilder.h"

#include "ui/Theme.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/SearchPopup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString &barButtonStyle()
{
    static const QString style = QStringLiteral("QToolButton { background: #2c2c2c; color: #d0d0d0; border: "
                                                "1px solid #444; padding: 2px 9px; border-radius: "
                                                "5px; text-align: left; }QToolButton:hover { background: "
                                                "#383838; }QToolButton::menu-indicator { image: "
                                                "none; width: 0; }");
    return style;
}

} // namespace

QToolButton *makeToolButton(const QString &text, const QString &tooltip)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::smallFont());
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(barButtonStyle());
    return button;
}

FilterBuilder::FilterBuilder(Filmstrip *strip, QWidget *parent) : QWidget(parent), strip(strip)
{
    // A QWidget subclass does not paint its style sheet background by itself; without this
    // attribute the bar's colour and bottom border would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        "FilterBuilder { background: #1d1d1d; border-bottom: 1px solid #2e2e2e; }QLabel { color: #a8a8a8; "
        "}QLineEdit { background: #262626; color: #e0e0e0; border: 1px solid #444; border-radius: 5px; "
        "padding: 2px 6px; }QComboBox { background: #2c2c2c; color: #d0d0d0; border: 1px solid #444; "
        "border-radius: 5px; padding: 2px 8px; }");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(6);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(6);
    column->addLayout(bar);

    auto *match = new QLabel(QStringLiteral("Match"));
    match->setFont(theme::smallFont());
    bar->addWidget(match);
    matchBox = new QComboBox;
    matchBox->setFont(theme::smallFont());
    matchBox->setFocusPolicy(Qt::NoFocus);
    matchBox->addItems({QStringLiteral("ALL of these (and)"), QStringLiteral("ANY of these (or)")});
    // Connected after addItems(), because filling an empty combo box moves its index from -1 to 0
    // and emits this signal; announce() would then run before summaryLabel exists.
    connect(matchBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        any = index == 1;
        announce();
    });
    bar->addWidget(matchBox);
    QToolButton *add =
        makeToolButton(QStringLiteral("+ Rule"), "Add a rule: a field, how it compares, and a value");
    connect(add, &QToolButton::clicked, this, &FilterBuilder::addRule);
    bar->addWidget(add);
    QToolButton *keywords =
        makeToolButton(QStringLiteral("Keywords ▾"),
                       "The folder's keywords as their tree, with how many pictures have each: "
                       "one clicked is a rule");
    connect(keywords, &QToolButton::clicked, this, [this, keywords] { showKeywordTree(keywords); });
    bar->addWidget(keywords);
    QToolButton *sets =
        makeToolButton(QStringLiteral("Collections ▾"),
                       "These rules kept under a name, to choose again: always up to date, as "
                       "ORVIK's Ambrels");
    connect(sets, &QToolButton::clicked, this, [this, sets] { showRuleSetMenu(sets); });
    bar->addWidget(sets);
    bar->addSpacing(10);
    summaryLabel = new QLabel;
    summaryLabel->setFont(theme::smallFont());
    summaryLabel->setTextFormat(Qt::PlainText);
    summaryLabel->setStyleSheet("QLabel { color: #b5d86a; }");
    summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->addWidget(summaryLabel, 1);
    QToolButton *clear =
        makeToolButton(QStringLiteral("Clear"), "Remove every rule: all the pictures show again");
    connect(clear, &QToolButton::clicked, this, &FilterBuilder::clearRules);
    bar->addWidget(clear);
    QToolButton *hide =
        makeToolButton(QStringLiteral("Hide"), "Put the filters away; the rules keep working (Ctrl+Shift+F)");
    connect(hide, &QToolButton::clicked, this, &FilterBuilder::closeRequested);
    bar->addWidget(hide);

    rulesLayout = new QVBoxLayout;
    rulesLayout->setSpacing(4);
    column->addLayout(rulesLayout);

    // A null tallyKey marks the tallies as out of date, since currentTallyKey() contains a
    // separator and cannot be null. Comparing keys is not enough: facts can change while their
    // number stays the same, and the key would still match.
    auto stale = [this] {
        if (!tallyKey.isNull())
            tallyKey = QString();
    };
    connect(strip, &Filmstrip::folderChanged, this, stale);
    connect(strip, &Filmstrip::factsChanged, this, stale);
    rebuildRows();
}

FilterBuilder::~FilterBuilder() = default;

QStringList FilterBuilder::queries() const
{
    QList<Rule> list;
    for (const auto &rule : rules)
        list.append(*rule);
    return library::ruleQueries(list);
}

QString FilterBuilder::summary() const
{
    return summaryLabel->text();
}

void FilterBuilder::addRule()
{
    rules.push_back(std::make_unique<Rule>());
    rebuildRows();
    const int index = int(rules.size()) - 1;
    // The click waits until the current handler is done. The button is looked up by name at that
    // moment, so a rebuild in between leaves no dangling pointer. With two rules present, the new
    // one has index 2 and its button is field2.
    QTimer::singleShot(0, this, [this, index] {
        if (auto *button = findChild<QToolButton *>(QStringLiteral("field%1").arg(index)))
            button->click();
    });
}

void FilterBuilder::addKeywordRule(const QString &keyword)
{
    // A trailing rule with neither field nor value, as addRule() leaves it, is filled in;
    // otherwise a new rule is appended.
    if (rules.empty() || !rules.back()->field.isEmpty() || !rules.back()->value.isEmpty())
        rules.push_back(std::make_unique<Rule>());
    Rule &rule = *rules.back();
    rule.field = QStringLiteral("keyword");
    rule.op = 0;
    rule.value = keyword;
    rebuildRows();
    announce();
}

void FilterBuilder::clearRules()
{
    rules.clear();
    rebuildRows();
    announce();
}

// Call this after the rules or the match mode have changed, since it computes the queries from the
// current state. Queries a and b are joined by "or" if any is set, else by "and".
void FilterBuilder::announce()
{
    const QStringList q = queries();
    summaryLabel->setText(q.join(any ? QStringLiteral("   or   ") : QStringLiteral("   and   ")));
    emit changed(any, q);
}

QLineEdit *FilterBuilder::makeValueEdit(bool narrow, QString *target, const QString &placeholder)
{
    auto *edit = new QLineEdit(*target);
    edit->setFont(theme::smallFont());
    edit->setPlaceholderText(placeholder);
    edit->setMaximumWidth(narrow ? 130 : 320);
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, target] {
        // editingFinished comes on Enter and again when the focus leaves, so unchanged text is
        // dropped to avoid announcing the same queries twice.
        if (edit->text() == *target)
            return;
        *target = edit->text();
        // No rebuildRows() here: the text does not decide which widgets the row has, and a rebuild
        // would throw away the edit in use.
        announce();
    });
    return edit;
}

void FilterBuilder::rebuildRows()
{
    while (QLayoutItem *item = rulesLayout->takeAt(0)) {
        // A rebuild is often started by a signal from a widget in one of these rows, so deleting
        // it at once would destroy the sender in the middle of its signal. deleteLater() leaves
        // that to the event loop, and hide() keeps the old row out of sight until then.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (rules.empty()) {
        auto *none =
            new QLabel(QStringLiteral("No rules: every picture shows. + Rule adds one; several stack."));
        none->setFont(theme::smallFont());
        none->setStyleSheet("QLabel { color: #6a6a6a; }");
        rulesLayout->addWidget(none);
        return;
    }
    for (size_t i = 0; i < rules.size(); ++i) {
        Rule *rule = rules[i].get();
        const library::FilterField &field = library::filterFieldFor(rule->field);
        auto *rowWidget = new QWidget;
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);

        QToolButton *fieldButton = makeToolButton(field.label + QStringLiteral("  ▾"), QString());
        fieldButton->setObjectName(QStringLiteral("field%1").arg(i));
        fieldButton->setFixedWidth(200);
        connect(fieldButton, &QToolButton::clicked, this,
                [this, rule, fieldButton] { showFieldMenu(rule, fieldButton); });
        row->addWidget(fieldButton);

        auto *ops = new QComboBox;
        ops->setFont(theme::smallFont());
        ops->setFocusPolicy(Qt::NoFocus);
        const QStringList operators = library::operatorsFor(field.type);
        ops->addItems(operators);
        // Operator lists can differ in length by field type, so the index is kept in range: op 5
        // with three operators selects index 2.
        ops->setCurrentIndex(std::clamp(rule->op, 0, int(operators.size()) - 1));
        ops->setFixedWidth(150);
        // Connected after the index is set; otherwise restoring a non-zero operator would call
        // rebuildRows() from inside itself without end. A user's choice does rebuild, because the
        // operator decides which value widgets the row gets.
        connect(ops, &QComboBox::currentIndexChanged, this, [this, rule](int index) {
            rule->op = index;
            rebuildRows();
            announce();
        });
        row->addWidget(ops);

        // The branches below go by the operator's wording, so these strings have to match those
        // from operatorsFor() exactly.
        const QString op = ops->currentText();
        const bool anyOf = op == QLatin1String("is any of") || op == QLatin1String("has any of");
        const bool between = op == QLatin1String("between");
        using T = library::FilterField;
        const QString numberHint = QStringLiteral("a number");
        const QString dateHint = QStringLiteral("2024, 2024-06 or 2024-06-30");
        if (field.type == T::Flag) {
        } else if (field.type == T::Words) {
            row->addWidget(makeValueEdit(false, &rule->value, QStringLiteral("words, \"a phrase\"")), 1);
        } else if ((field.type == T::Number || field.type == T::Date) && between) {
            const QString hint = field.type == T::Number ? numberHint : dateHint;
            row->addWidget(makeValueEdit(true, &rule->value, hint));
            auto *andLabel = new QLabel(QStringLiteral("and"));
            andLabel->setFont(theme::smallFont());
            row->addWidget(andLabel);
            row->addWidget(makeValueEdit(true, &rule->value2, hint));
        } else if (field.type == T::Number || field.type == T::Date) {
            row->addWidget(
                makeValueEdit(false, &rule->value, field.type == T::Number ? numberHint : dateHint), 1);
        } else if ((field.type == T::Text || field.type == T::List) && anyOf) {
            row->addWidget(makeValueEdit(false, &rule->value, QStringLiteral("a, b, c")), 1);
        } else {
            // Ratings, labels, and text or list fields without an any-of operator end up here.
            QToolButton *picker = makeToolButton(rule->value.isEmpty() ? QStringLiteral("Choose…  ▾")
                                                                       : rule->value + QStringLiteral("  ▾"),
                                                 QString());
            picker->setMinimumWidth(180);
            picker->setMaximumWidth(320);
            connect(picker, &QToolButton::clicked, this,
                    [this, rule, picker] { showValuePicker(rule, picker); });
            row->addWidget(picker, 1);
        }

        QToolButton *remove = makeToolButton(QStringLiteral("×"), QStringLiteral("Remove this rule"));
        // Erasing destroys the Rule that this row's handlers point to, so the rebuild has to
        // follow at once.
        connect(remove, &QToolButton::clicked, this, [this, rule] {
            const auto found =
                std::find_if(rules.begin(), rules.end(), [rule](const auto &r) { return r.get() == rule; });
            if (found != rules.end())
                rules.erase(found);
            rebuildRows();
            announce();
        });
        row->addWidget(remove);
        row->addStretch(1);
        rulesLayout->addWidget(rowWidget);
    }
}

// A heading goes in where the group differs from the previous field's, and the first group gets
// none: groups A, A, B give one heading, before the third field. Fields of a group have to be
// neighbours in filterFields(), or their heading would repeat.
void FilterBuilder::showFieldMenu(Rule *rule, QToolButton *button)
{
    auto *popup = new SearchPopup(this);
    QString group;
    bool first = true;
    for (const library::FilterField &field : library::filterFields()) {
        if (!first && field.group != group)
            popup->entries.push_back({field.group, QString(), -1, true});
        first = false;
        group = field.group;
        popup->entries.push_back({field.label, field.key, -1, false});
    }
    popup->refill();
    popup->popUnder(button);
    connect(popup, &SearchPopup::picked, this, [this, rule](const QString &key) {
        // The operator index and values belong to the old field, so another field starts from
        // scratch; choosing the same field again keeps them.
        if (key != rule->field) {
            rule->field = key;
            rule->op = 0;
            rule->value.clear();
            rule->value2.clear();
        }
        rebuildRows();
        announce();
        size_t index = 0;
        while (index < rules.size() && rules[index].get() != rule)
            ++index;
        if (QLayoutItem *item = rulesLayout->itemAt(int(index)); item && item->widget()) {
            const QList<QToolButton *> buttons = item->widget()->findChildren<QToolButton *>();
            // Three buttons mean field, value picker and remove, so index 1 is the picker, which
            // opens next. Rows with line edits have two buttons and get the focus in an edit; a
            // flag row has neither and is left alone. The picker is the timer's context, which
            // cancels the click if the button is deleted first.
            if (buttons.size() == 3) {
                QTimer::singleShot(0, buttons[1], [picker = buttons[1]] { picker->click(); });
            } else if (auto *edit = item->widget()->findChild<QLineEdit *>()) {
                edit->setFocus();
            }
        }
    });
}
