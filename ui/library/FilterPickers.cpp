// The rule bar's value pickers, keyword tree and saved rule sets.
#include "library/RatingLabel.h"
#include "library/RuleSets.h"
#include "library/ThumbnailModel.h"
#include "platform/Jobs.h"
#include "ui/AskText.h"
#include "ui/Theme.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/FilterBuilder.h"
#include "ui/library/SearchPopup.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

// Identifies the state of the strip that a tally was made from: the folder and the number of known
// facts, for example /photos/a|120. When that number changes, older tallies stop counting as
// current.
QString FilterBuilder::currentTallyKey() const
{
    return strip->folder() + QLatin1Char('|') + QString::number(strip->facts().size());
}

// Tallies in a background job and hands the result back to the UI thread. Callers set afterTally
// first and come here when talliesCurrent() is false; if the key already matches, this returns
// without running afterTally. A call during a job starts no second one, and the running job runs
// whatever afterTally holds at its end.
void FilterBuilder::startTally()
{
    const QString key = currentTallyKey();
    if (key == tallyKey || tallying)
        return;
    tallying = true;
    const QHash<QString, library::Facts> known = strip->facts();
    const QStringList paths = known.isEmpty() ? strip->shownPaths() : known.keys();
    QPointer<FilterBuilder> guard(this);
    jobs::start([guard, paths, known, key] {
        tally::Tallies result = tally::tallyPictures(paths, known);
        // Queued to qApp rather than to the builder, which may be destroyed while the job runs.
        // The guard is tested on the UI thread, where widgets are destroyed, so it cannot go null
        // between the test and the use.
        QMetaObject::invokeMethod(
            qApp,
            [guard, result = std::move(result), key]() mutable {
                if (!guard)
                    return;
                guard->tallying = false;
                guard->tallies = std::move(result);
                // This is the key from the job's start. If 80 facts were known then and 120 are
                // now, talliesCurrent() stays false and the next picker starts a new tally.
                guard->tallyKey = key;
                if (guard->afterTally) {
                    // The action is taken out before it runs, and tallying is already false, so it
                    // can set afterTally or start another tally without being wiped here.
                    const std::function<void()> action = std::move(guard->afterTally);
                    guard->afterTally = nullptr;
                    action();
                }
            },
            Qt::QueuedConnection);
    });
}

void FilterBuilder::showValuePicker(Rule *rule, QToolButton *anchor)
{
    const library::FilterField &field = library::filterFieldFor(rule->field);
    auto *popup = new SearchPopup(this);
    QPointer<SearchPopup> guard(popup);
    if (field.type == library::FilterField::Rating) {
        for (int n = 1; n <= 5; ++n)
            popup->entries.push_back(
                {QString(n, QChar(0x2605)) + QStringLiteral("  (%1)").arg(n), QString::number(n), -1, false});
        popup->entries.push_back({QStringLiteral("No stars (0)"), QStringLiteral("0"), -1, false});
        popup->refill();
    } else if (field.type == library::FilterField::Label) {
        for (const QString &name : xmp::labelNames())
            popup->entries.push_back({name, name, -1, false});
        popup->entries.push_back({QStringLiteral("No label"), QStringLiteral("none"), -1, false});
        popup->refill();
    } else {
        popup->offerTyped = true;
        // This may run after the method has returned, so it holds a copy of the field key and a
        // guarded pointer to the popup, which can be gone before the job ends. A key without a
        // tally gives an empty list.
        auto fill = [this, guard, key = field.key] {
            if (!guard)
                return;
            guard->entries.clear();
            for (const ValueCount &entry : tallies.value(key))
                guard->entries.push_back({entry.value, entry.value, entry.count, false});
            guard->note->clear();
            guard->note->hide();
            guard->refill();
        };
        if (talliesCurrent()) {
            fill();
        } else {
            popup->note->setText(QStringLiteral("Reading what these pictures hold…"));
            popup->note->show();
            popup->refill();
            afterTally = fill;
            startTally();
        }
    }
    connect(popup, &SearchPopup::picked, this, [this, rule](const QString &value) {
        rule->value = value;
        rebuildRows();
        announce();
    });
    popup->popUnder(anchor);
}

namespace {

// Turns paths such as Animals|Dog into nested items. nodes maps the lowercased path so far, here
// |animals and then |animals|dog, to its item, so paths with a common beginning share a branch. A
// later animals|Cat goes under the existing Animals, which keeps its first spelling.
void buildKeywordTree(QTreeWidget *tree, const tally::Tallies &tallies)
{
    tree->clear();
    QHash<QString, int> branchCounts;
    for (const tally::ValueCount &entry : tallies.value("branch"))
        branchCounts.insert(entry.value, entry.count);
    QHash<QString, QTreeWidgetItem *> nodes;
    for (const tally::ValueCount &entry : tallies.value("hierarchy")) {
        QString running;
        QTreeWidgetItem *parent = nullptr;
        for (const QString &raw : entry.value.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QString part = raw.trimmed();
            running += QLatin1Char('|') + part.toLower();
            QTreeWidgetItem *node = nodes.value(running);
            if (!node) {
                node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
                node->setText(0, part);
                node->setData(0, Qt::UserRole, part);
                nodes.insert(running, node);
            }
            // The lookup uses the lowercased path with its leading bar, so the branch tally has to
            // use that form. A path missing there falls back to the count of the entry being read.
            node->setData(1, Qt::UserRole, branchCounts.value(running, entry.count));
            parent = node;
        }
    }
    for (QTreeWidgetItem *node : std::as_const(nodes)) {
        node->setText(1, QString::number(node->data(1, Qt::UserRole).toInt()));
        node->setForeground(1, QColor(130, 130, 130));
    }
    tree->sortItems(0, Qt::AscendingOrder);
    tree->resizeColumnToContents(1);
    // The names get what the count column leaves, less 30, but at least 160: a tree 328 wide with
    // a count column of 40 gives 258.
    tree->setColumnWidth(0, std::max(160, tree->width() - tree->columnWidth(1) - 30));
    if (nodes.isEmpty()) {
        auto *none = new QTreeWidgetItem(tree, {QStringLiteral("No keywords in these pictures")});
        none->setFlags(Qt::NoItemFlags);
    }
}

// Returns whether node stays visible, which it does when its own text or a descendant's contains
// the needle. With Dog and Cat under Animals, "dog" shows Animals, opened, with Dog inside, and
// hides Cat. An empty needle shows the whole branch again, folded up.
bool filterNode(QTreeWidgetItem *node, const QString &needle)
{
    bool childShown = false;
    // The recursive call stands first in the condition, because the other order would skip the
    // remaining children after one match and leave them with their old visibility.
    for (int i = 0; i < node->childCount(); ++i)
        childShown = filterNode(node->child(i), needle) || childShown;
    const bool self = needle.isEmpty() || node->text(0).contains(needle, Qt::CaseInsensitive);
    const bool shown = self || childShown;
    node->setHidden(!shown);
    node->setExpanded(!needle.isEmpty() && shown);
    return shown;
}

} // namespace

void FilterBuilder::showKeywordTree(QToolButton *anchor)
{
    auto *frame = new QFrame(this, Qt::Popup);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setObjectName(QStringLiteral("keywordTree"));
    frame->setStyleSheet("QFrame { background: #232323; border: 1px solid #4a4a4a; }QLineEdit { background: "
                         "#2c2c2c; color: #e6e6e6; "
                         "border: 1px solid #4a4a4a; border-radius: 4px; padding: 3px 6px; }QTreeWidget { "
                         "background: #232323; "
                         "color: #e0e0e0; border: none; outline: none; }QTreeWidget::item:selected { "
                         "background: #3d3d3d; }QLabel { "
                         "color: #8a8a8a; border: none; }");
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *edit = new QLineEdit(frame);
    edit->setPlaceholderText(QStringLiteral("Type to find…"));
    auto *label = new QLabel(frame);
    auto *tree = new QTreeWidget(frame);
    tree->setHeaderHidden(true);
    tree->setColumnCount(2);
    tree->setRootIsDecorated(true);
    for (QWidget *widget :
         {static_cast<QWidget *>(edit), static_cast<QWidget *>(label), static_cast<QWidget *>(tree)})
        widget->setFont(theme::smallFont());
    layout->addWidget(edit);
    layout->addWidget(label);
    layout->addWidget(tree, 1);
    connect(edit, &QLineEdit::textChanged, tree, [tree](const QString &text) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            filterNode(tree->topLevelItem(i), text.trimmed());
    });
    connect(tree, &QTreeWidget::itemClicked, this, [this, frame](QTreeWidgetItem *item) {
        const QString keyword = item->data(0, Qt::UserRole).toString();
        if (keyword.isEmpty())
            return;
        addKeywordRule(keyword);
        frame->close();
    });
    QPointer<QTreeWidget> guardTree(tree);
    QPointer<QLabel> guardLabel(label);
    // The popup may be gone when the tally arrives. Tree and label are children of the same frame,
    // so testing the tree covers the label too.
    auto build = [this, guardTree, guardLabel] {
        if (!guardTree)
            return;
        guardLabel->clear();
        guardLabel->hide();
        buildKeywordTree(guardTree, tallies);
    };
    frame->setGeometry(QRect(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)), QSize(340, 440)));
    if (talliesCurrent()) {
        build();
    } else {
        label->setText(QStringLiteral("Reading what these pictures hold…"));
        afterTally = build;
        startTally();
    }
    frame->show();
    edit->setFocus();
}

// The sets are read again at each opening. The menu can live on the stack because exec() returns
// after it has closed.
void FilterBuilder::showRuleSetMenu(QToolButton *anchor)
{
    QMenu menu(this);
    const QJsonArray sets = library::readSavedRuleSets();
    for (const QJsonValue &set : sets) {
        const QJsonObject object = set.toObject();
        menu.addAction(set.toObject().value("name").toString(), this,
                       [this, object] { applyRuleSet(object); });
    }
    if (sets.isEmpty())
        menu.addAction(QStringLiteral("None saved yet"))->setEnabled(false);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Save These Rules as a Collection…"), this, &FilterBuilder::saveRuleSet)
        ->setEnabled(!queries().isEmpty());
    if (!sets.isEmpty()) {
        QMenu *remove = menu.addMenu(QStringLiteral("Delete a Collection"));
        for (const QJsonValue &set : sets) {
            const QString name = set.toObject().value("name").toString();
            remove->addAction(name, [name] { library::deleteRuleSet(name); });
        }
    }
    menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)));
}

void FilterBuilder::applyRuleSet(const QJsonObject &set)
{
    const library::RuleSet taken = library::ruleSetFrom(set);
    rules.clear();
    for (const Rule &rule : taken.rules)
        rules.push_back(std::make_unique<Rule>(rule));
    any = taken.any;
    {
        // Without the blocker, changing the index would call announce() while the rows still show
        // the old rules, and listeners would be told twice.
        const QSignalBlocker block(matchBox);
        matchBox->setCurrentIndex(any ? 1 : 0);
    }
    rebuildRows();
    announce();
}

// Stores the rules themselves with the match mode, not the queries made from them, so
// applyRuleSet() can rebuild the rows. A cancelled dialog or a blank name saves nothing.
void FilterBuilder::saveRuleSet()
{
    bool ok = false;
    const QString name =
        askText(this, QStringLiteral("Save Collection"), QStringLiteral("A name for these rules:"), QString(), &ok);
    if (!ok || name.trimmed().isEmpty())
        return;
    QList<Rule> list;
    for (const auto &rule : rules)
        list.append(*rule);
    library::saveRuleSet(name, any, list);
}
