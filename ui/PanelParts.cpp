#include "ui/PanelParts.h"

#include "ui/Theme.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <algorithm>

namespace {

const QString kOpenArrow = QStringLiteral("\u25BE  ");
const QString kClosedArrow = QStringLiteral("\u25B8  ");

QString cornerRadii(int index, int count)
{
    if (count == 1)
        return QStringLiteral("5px");
    if (index == 0)
        return QStringLiteral("5px 0 0 5px");
    if (index == count - 1)
        return QStringLiteral("0 5px 5px 0");
    return QStringLiteral("0");
}

} // namespace

Segmented::Segmented(const QStringList &labels, QWidget *parent)
    : QWidget(parent), group(new QButtonGroup(this))
{
    group->setExclusive(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new QPushButton(labels.at(i), this);
        button->setCheckable(true);
        button->setFont(theme::bodyFont());
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::TabFocus);
        button->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: #333; color: #c8c8c8; border: 1px solid #444; border-radius: %1; "
                "padding: 3px 6px; min-height: 16px; }QPushButton:checked { background: #5a5a5a; color: "
                "white; }QPushButton:hover:!checked { background: #3b3b3b; }")
                .arg(cornerRadii(i, int(labels.size()))));
        group->addButton(button, i);
        layout->addWidget(button, 1);
    }
    connect(group, &QButtonGroup::idClicked, this, &Segmented::chosen);
}

void Segmented::setCurrent(int id)
{
    if (QAbstractButton *button = group->button(id))
        button->setChecked(true);
}

int Segmented::current() const
{
    return group->checkedId();
}

QStringList Segmented::labels() const
{
    QStringList texts;
    for (int i = 0; group->button(i); ++i)
        texts << group->button(i)->text();
    return texts;
}

void Segmented::click(int id)
{
    if (QAbstractButton *button = group->button(id))
        button->click();
}

LinkButton::LinkButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(theme::smallFont());
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 0; text-align: left; }"
                                 "QPushButton:hover { text-decoration: underline; }"
                                 "QPushButton:disabled { color: %2; }")
                      .arg(theme::accentColor().lighter(130).name(), theme::faintTextColor().name()));
}

Disclosure::Disclosure(const QString &title, QWidget *parent) : QWidget(parent), title(title)
{
    button = new LinkButton(kClosedArrow + title, this);
    button->setFont(theme::bodyFont());
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: #353535; border: 1px solid #4a4a4a; border-radius: 5px; "
            "padding: 5px 9px; text-align: left; font-weight: 600; }QPushButton:hover { background: "
            "#3d3d3d; border-color: %2; text-decoration: none; }")
            .arg(theme::textColor().name(), theme::accentColor().darker(140).name()));
    content = new QWidget;
    contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(6, 4, 0, 4);
    contentLayout->setSpacing(5);
    content->hide();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 2);
    layout->setSpacing(3);
    layout->addWidget(button);
    layout->addWidget(content); // takes ownership

    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (onMenu)
            onMenu(button->mapToGlobal(at));
    });
    connect(button, &QPushButton::clicked, this, [this] {
        content->setVisible(content->isHidden());
        showArrow();
        if (onToggled)
            onToggled(!content->isHidden());
    });
}

void Disclosure::showArrow()
{
    button->setText((content->isHidden() ? kClosedArrow : kOpenArrow) + title);
}

void Disclosure::setOpen(bool open)
{
    content->setVisible(open);
    showArrow();
}

void Disclosure::setTint(const QColor &colour)
{
    if (!colour.isValid())
        return;
    const QColor hsv = colour.toHsv();
    const QColor background = QColor::fromHsvF(
        std::max(hsv.hsvHueF(), 0.0f), std::min(hsv.hsvSaturationF(), 0.75f), std::min(hsv.valueF(), 0.42f));
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; padding: "
            "5px 9px; text-align: left; font-weight: 600; }QPushButton:hover { background: %4; "
            "border-color: %5; text-decoration: none; }")
            .arg(theme::textColor().name(), background.name(), colour.darker(120).name(),
                 background.lighter(125).name(), theme::accentColor().darker(140).name()));
}

QWidget *hairline(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setBrush(QPalette::Window, theme::separatorColor());
    line->setPalette(palette);
    return line;
}

QWidget *labelledRow(const QString &label, QWidget *field)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(8);
    auto *caption = new QLabel(label, row);
    caption->setFont(theme::bodyFont());
    QPalette palette = caption->palette();
    palette.setBrush(QPalette::WindowText, theme::dimTextColor());
    caption->setPalette(palette);
    layout->addWidget(caption, 0);
    layout->addWidget(field, 1);
    return row;
}
