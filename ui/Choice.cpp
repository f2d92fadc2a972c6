#include "ui/Choice.h"

#include "film/StockCatalogue.h"
#include "ui/Theme.h"
#include "ui/WheelGuard.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QToolButton>
#include <cstdlib>

namespace {

// Marks a scope in which the combo box changes without reporting a choice.
class Filling {
public:
    explicit Filling(bool &flag) : flag_(flag) { flag_ = true; }
    ~Filling() { flag_ = false; }

private:
    bool &flag_;
};

} // namespace

Choice::Choice(const QString &text, QWidget *parent) : QWidget(parent)
{
    label = new QLabel(text, this);
    label->setFont(theme::bodyFont());
    QPalette palette = label->palette();
    palette.setBrush(QPalette::WindowText, theme::dimTextColor());
    label->setPalette(palette);
    label->setVisible(!text.isEmpty());
    combo = new QComboBox(this);
    combo->setModel(new QStandardItemModel(combo));
    combo->setFont(theme::bodyFont());
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    combo->setMaxVisibleItems(30);
    // Scrolling the panel over the box must not pick another item.
    wheelguard::guardControl(combo);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(8);
    layout->addWidget(label, 0);
    layout->addWidget(combo, 1);
    connect(combo, &QComboBox::activated, this, [this](int index) {
        if (!filling)
            emit chosen(combo->itemData(index, Qt::UserRole));
    });
}

Choice::~Choice() = default;

void Choice::clear()
{
    Filling scope(filling);
    combo->clear();
}

void Choice::addItem(const QString &text, const QVariant &value)
{
    combo->addItem(text, value);
}

void Choice::addHeading(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setFlags(Qt::NoItemFlags);
    QFont font = theme::smallFont();
    font.setWeight(QFont::DemiBold);
    item->setFont(font);
    item->setForeground(theme::faintTextColor());
    static_cast<QStandardItemModel *>(combo->model())->appendRow(item);
}

void Choice::setValue(const QVariant &value)
{
    Filling scope(filling);
    combo->setCurrentIndex(combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QVariant Choice::value() const
{
    return combo->currentIndex() < 0 ? QVariant() : combo->currentData(Qt::UserRole);
}

bool Choice::selectable(int index) const
{
    const auto *model = static_cast<const QStandardItemModel *>(combo->model());
    const QStandardItem *item = model->item(index);
    return item && item->isEnabled();
}

void Choice::choose(int index)
{
    combo->setCurrentIndex(index);
    if (!filling)
        emit chosen(combo->itemData(index, Qt::UserRole));
}

void Choice::step(int delta)
{
    const int count = combo->count();
    if (delta == 0 || count == 0)
        return;
    const int direction = delta > 0 ? 1 : -1;
    int position = combo->currentIndex();
    for (int move = 0; move < std::abs(delta); ++move) {
        for (int tried = 0; tried < count; ++tried) {
            position = ((position + direction) % count + count) % count;
            if (selectable(position))
                break;
        }
    }
    choose(position);
}

void Choice::setIndex(int index)
{
    if (index < 0 || index >= combo->count() || index == combo->currentIndex())
        return;
    choose(index);
}

StockPicker::StockPicker(const QString &text, const std::vector<StockGroup> &groups, QWidget *parent)
    : Choice(text, parent)
{
    for (const StockGroup &group : groups) {
        addHeading(group.title);
        for (const StockInfo &entry : group.entries)
            addItem(QStringLiteral("   ") + entry.name, entry.stock);
    }
    auto arrow = [this](const QString &glyph, const QString &tip, int delta) {
        auto *button = new QToolButton(this);
        button->setText(glyph);
        button->setToolTip(tip);
        button->setFixedSize(22, 22);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton { background: #333; color: #d8d8d8; border: 1px "
                                             "solid #444; border-radius: 4px; font-size: "
                                             "14px; padding: 0 0 2px 0; }QToolButton:hover { background: "
                                             "#3d3d3d; }QToolButton:pressed { background: "
                                             "#2a2a2a; }"));
        connect(button, &QToolButton::clicked, this, [this, delta] { stepBy(delta); });
        return button;
    };
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->insertWidget(row->indexOf(combo),
                      arrow(QStringLiteral("\u2039"), QStringLiteral("The one before"), -1), 0);
    row->addWidget(arrow(QStringLiteral("\u203A"), QStringLiteral("The next one"), 1), 0);
}

void StockPicker::stepBy(int delta)
{
    const int count = combo->count();
    if (count == 0)
        return;
    int position = combo->currentIndex();
    for (int tried = 0; tried < count; ++tried) {
        position = ((position + delta) % count + count) % count;
        if (selectable(position)) {
            choose(position);
            return;
        }
    }
}
