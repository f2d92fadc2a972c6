#pragma once
// The bar of filter rules above the central pages: each rule a field, how it
// compares and a value, combined with ALL or ANY, handed to the filmstrip as
// queries of the search language. It opens the value pickers and keyword
// tree (fed by a tally of what the strip's pictures hold) and the menu of
// saved rule sets.

#include "library/FilterRules.h"
#include "ui/library/ValueTallies.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class Filmstrip;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class FilterBuilder : public QWidget {
    Q_OBJECT
public:
    using Rule = library::FilterRule;
    using ValueCount = tally::ValueCount;

    explicit FilterBuilder(Filmstrip *strip, QWidget *parent = nullptr);
    ~FilterBuilder() override;

    void addRule();
    int ruleCount() const { return int(rules.size()); }
    QStringList queries() const;
    void addKeywordRule(const QString &keyword);
    bool matchesAny() const { return any; }
    QString summary() const;
    const Rule &ruleAt(int i) const { return *rules[size_t(i)]; }

    void showValuePicker(Rule *rule, QToolButton *anchor);
    void showKeywordTree(QToolButton *anchor);
    void showRuleSetMenu(QToolButton *anchor);
    void applyRuleSet(const QJsonObject &set);
    void saveRuleSet();
    QString currentTallyKey() const;
    void startTally();
    // The tallies read so far, for the pickers and tests.
    const tally::Tallies &talliesNow() const { return tallies; }
    bool talliesCurrent() const { return !tallyKey.isNull() && tallyKey == currentTallyKey(); }

signals:
    void changed(bool any, const QStringList &queries);
    void closeRequested();

private:
    void clearRules();
    void rebuildRows();
    void announce();
    void showFieldMenu(Rule *rule, QToolButton *button);
    QLineEdit *makeValueEdit(bool narrow, QString *target, const QString &placeholder);

    Filmstrip *strip;
    QVBoxLayout *rulesLayout;
    QComboBox *matchBox;
    QLabel *summaryLabel;
    std::vector<std::unique_ptr<Rule>> rules;
    bool any = false;
    tally::Tallies tallies;
    QString tallyKey;
    bool tallying = false;
    std::function<void()> afterTally;
};

QToolButton *makeToolButton(const QString &text, const QString &tooltip);
