/*
 * Helpers for rows that show the metadata of several pictures at once: they find the values the
 * pictures share, take list text apart and put it back together, and check GPS text. They keep no
 * state. The completion hook ties two of them to typing: it matches just the item being typed and
 * writes a picked suggestion back through completedListText.
 */
#include "ui/library/MetadataRows.h"

#include "library/MetadataFields.h"
#include "library/RatingLabel.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

#include <cmath>

namespace metadatarows {

Shared commonValues(const std::vector<library::Facts> &facts, const QString &key)
{
    // No pictures gives no values and not mixed, so an empty selection reads as an empty row.
    if (facts.empty())
        return {};
    const QStringList first = metadata::fieldValues(facts.front(), key);
    for (size_t i = 1; i < facts.size(); ++i)
        if (metadata::fieldValues(facts[i], key) != first)
            return {{}, true};
    return {first, false};
}

QStringList listItems(const QString &text, bool distinct)
{
    QStringList items;
    // "Sea, sea, ,Sky" with distinct gives "Sea" and "Sky": the first spelling wins, and the part
    // holding one blank is dropped after trimming, as SkipEmptyParts keeps it.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString item = part.trimmed();
        if (item.isEmpty() || (distinct && items.contains(item, Qt::CaseInsensitive)))
            continue;
        items.append(item);
    }
    return items;
}

QString completedListText(const QString &text, const QString &suggestion)
{
    // Empty parts are kept here, so the list has at least one part and last() is valid even for
    // empty text.
    QStringList parts = text.split(QLatin1Char(','));
    parts.last() = QLatin1Char(' ') + suggestion;
    return parts.join(QLatin1Char(',')).trimmed() + QStringLiteral(", ");
}

bool gpsTextValid(const QString &text)
{
    bool okLat = false, okLon = false;
    const double latitude = text.section(QLatin1Char(','), 0, 0).trimmed().toDouble(&okLat);
    const double longitude = text.section(QLatin1Char(','), 1, 1).trimmed().toDouble(&okLon);
    return okLat && okLon && std::abs(latitude) <= 90 && std::abs(longitude) <= 180;
}

QList<QPair<QString, QString>> ratingChoices()
{
    QList<QPair<QString, QString>> choices{{QStringLiteral("No stars"), QString()}};
    for (int n = 1; n <= 5; ++n)
        choices.append({QString(n, QChar(0x2605)), QString::number(n)});
    choices.append({QStringLiteral("Rejected"), QStringLiteral("-1")});
    return choices;
}

QList<QPair<QString, QString>> labelChoices()
{
    QList<QPair<QString, QString>> choices{{QStringLiteral("No label"), QString()}};
    for (const QString &name : xmp::labelNames())
        choices.append({name, name});
    return choices;
}

void attachListCompleter(QLineEdit *edit, QCompleter *completer)
{
    completer->setWidget(edit);
    // textEdited comes from typing and not from setText, so writing a picked suggestion does not
    // open the popup again.
    QObject::connect(edit, &QLineEdit::textEdited, completer, [edit, completer](const QString &text) {
        const QString prefix = text.section(QLatin1Char(','), -1).trimmed();
        if (prefix.isEmpty()) {
            completer->popup()->hide();
            return;
        }
        completer->setCompletionPrefix(prefix);
        completer->complete();
    });
    QObject::connect(
        completer, qOverload<const QString &>(&QCompleter::activated), edit,
        [edit](const QString &suggestion) { edit->setText(completedListText(edit->text(), suggestion)); });
}

} // namespace metadatarows
