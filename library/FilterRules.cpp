#include "library/FilterRules.h"

#include "library/SearchQuery.h"

#include <QDate>
#include <QRegularExpression>

#include <optional>

namespace library {

namespace {

// One number the key's reader takes as it is, with nothing the query
// language would read another way (blanks, quotes, "|").
bool readsAsOneNumber(const QString &key, const QString &text)
{
    static const QRegularExpression unsafe(QStringLiteral("[\\s\"|]"));
    if (text.isEmpty() || text.contains(unsafe))
        return false;
    return readNumber(key, text).has_value();
}

// Numbers joined by "|" are alternatives, as in the language; with
// equality, a "-" after a number's first character would make it a range.
bool readsAsNumbers(const QString &key, const QString &text, bool equality)
{
    const QStringList pieces = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    for (const QString &piece : pieces)
        if (!readsAsOneNumber(key, piece) || (equality && piece.indexOf(QLatin1Char('-'), 1) >= 0))
            return false;
    return true;
}

// A range end must not hold a "-" after its first character: it would move
// the split.
bool readsAsRangeEnd(const QString &key, const QString &text)
{
    return readsAsOneNumber(key, text) && text.indexOf(QLatin1Char('-'), 1) < 0;
}

// "yyyy", "yyyy-MM" or "yyyy-MM-dd", a real day; the period it names.
struct Period {
    QDate first;
    QDate afterLast;
    bool whole = false; // a full date
};

std::optional<Period> readPeriod(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})(?:-(\\d{2})(?:-(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    // Years of four digits on both ends, so that texts compare as dates.
    if (year < 1000 || year > 9998)
        return std::nullopt;
    Period p;
    if (m.captured(2).isEmpty()) {
        p.first = QDate(year, 1, 1);
        p.afterLast = p.first.addYears(1);
    } else if (m.captured(3).isEmpty()) {
        p.first = QDate(year, m.captured(2).toInt(), 1);
        p.afterLast = p.first.addMonths(1);
    } else {
        p.first = QDate(year, m.captured(2).toInt(), m.captured(3).toInt());
        p.afterLast = p.first.addDays(1);
        p.whole = true;
    }
    if (!p.first.isValid())
        return std::nullopt;
    return p;
}

// The first day after the period in the period's own precision, so the
// query stays as short as what was typed: 2024 -> 2025, 2024-12 -> 2025-01.
QString nextPeriodText(const QString &text, const Period &p)
{
    const int parts = int(text.count(QLatin1Char('-')));
    const QString format = parts == 0   ? QStringLiteral("yyyy")
                           : parts == 1 ? QStringLiteral("yyyy-MM")
                                        : QStringLiteral("yyyy-MM-dd");
    return p.afterLast.toString(format);
}

// Words that the language would take for a keyed term or a negation when
// written bare.
QString freeWord(const QString &piece)
{
    static const QRegularExpression keyed(QStringLiteral("^[A-Za-z]+[<>:=]"));
    QString word = piece;
    word.remove(QLatin1Char('"'));
    word = word.trimmed();
    if (word.isEmpty())
        return {};
    if (keyed.match(word).hasMatch() || word.startsWith(QLatin1Char('-')))
        return QLatin1Char('"') + word + QLatin1Char('"');
    return quoteValue(word);
}

QString flagTerm(const QString &key)
{
    if (key == QLatin1String("edited"))
        return QStringLiteral("is:edited");
    if (key == QLatin1String("rejected"))
        return QStringLiteral("is:rejected");
    return QStringLiteral("has:gps");
}

QString dateQuery(const QString &opText, const QString &val, const QString &val2)
{
    const std::optional<Period> p = readPeriod(val);
    if (!p)
        return {};
    if (opText == QLatin1String("before"))
        return QStringLiteral("date<") + val;
    if (opText == QLatin1String("after"))
        return p->whole ? QStringLiteral("date>") + val : QStringLiteral("date>=") + nextPeriodText(val, *p);
    if (opText == QLatin1String("between")) {
        const std::optional<Period> p2 = readPeriod(val2);
        if (!p2)
            return {};
        // The upper bound takes in the whole period it names.
        const QString upper =
            p2->whole ? QStringLiteral("date<=") + val2 : QStringLiteral("date<") + nextPeriodText(val2, *p2);
        return QStringLiteral("date>=") + val + QLatin1Char(' ') + upper;
    }
    return QStringLiteral("date:") + val;
}

QString numberQuery(const FilterField &row, const QString &opText, const QString &val, const QString &val2)
{
    const QString &key = row.key;
    if (opText == QStringLiteral("between")) {
        if (!readsAsRangeEnd(key, val) || !readsAsRangeEnd(key, val2))
            return {};
        return key + QLatin1Char(':') + val + QLatin1Char('-') + val2;
    }
    const bool equality = opText != QStringLiteral("≥") && opText != QStringLiteral("≤") &&
                          opText != QLatin1String(">") && opText != QLatin1String("<");
    if (!readsAsNumbers(key, val, equality))
        return {};
    if (opText == QStringLiteral("≥"))
        return key + QStringLiteral(">=") + val;
    if (opText == QStringLiteral("≤"))
        return key + QStringLiteral("<=") + val;
    if (opText == QLatin1String(">") || opText == QLatin1String("<"))
        return key + opText + val;
    return key + QLatin1Char(':') + val;
}

} // namespace

const QList<FilterField> &filterFields()
{
    using T = FilterField::Type;
    static const QList<FilterField> fields{{"", "All text (every field)", "", T::Words},
                                           {"name", "File name", "File", T::Text},
                                           {"folder", "Folder", "File", T::Text},
                                           {"type", "File type", "File", T::FileType},
                                           {"size", "File size (MB)", "File", T::Number},
                                           {"edited", "Edited in Halvex", "File", T::Flag},
                                           {"date", "Capture date", "Capture", T::Date},
                                           {"year", "Year", "Capture", T::Number},
                                           {"camera", "Camera", "Capture", T::Text},
                                           {"lens", "Lens", "Capture", T::Text},
                                           {"iso", "ISO", "Capture", T::Number},
                                           {"f", "Aperture (f-number)", "Capture", T::Number},
                                           {"shutter", "Shutter (1/250 or seconds)", "Capture", T::Number},
                                           {"focal", "Focal length (mm)", "Capture", T::Number},
                                           {"gps", "Has GPS", "Capture", T::Flag},
                                           {"rating", "Rating", "Workflow", T::Rating},
                                           {"label", "Color label", "Workflow", T::Label},
                                           {"rejected", "Rejected", "Workflow", T::Flag},
                                           {"category", "Category", "Workflow", T::Text},
                                           {"client", "Client", "Workflow", T::Text},
                                           {"status", "Status", "Workflow", T::Text},
                                           {"keyword", "Keyword", "Description", T::List},
                                           {"person", "Person shown", "Description", T::List},
                                           {"pet", "Pet shown", "Description", T::List},
                                           {"title", "Title", "Description", T::Text},
                                           {"caption", "Caption", "Description", T::Text},
                                           {"event", "Event", "Description", T::Text},
                                           {"creator", "Creator", "Description", T::Text},
                                           {"copyright", "Copyright", "Description", T::Text},
                                           {"film", "Film stock", "Description", T::Text},
                                           {"place", "Place name", "Location", T::Text},
                                           {"city", "City", "Location", T::Text},
                                           {"state", "State / Province", "Location", T::Text},
                                           {"country", "Country", "Location", T::Text}};
    return fields;
}

const FilterField &filterFieldFor(const QString &key)
{
    for (const FilterField &field : filterFields())
        if (field.key == key)
            return field;
    return filterFields().first();
}

QStringList operatorsFor(int type)
{
    switch (type) {
    case FilterField::Words:
        return {"matches", "none of the words"};
    case FilterField::Text:
        return {"contains", "is", "is not", "doesn't contain", "is any of"};
    case FilterField::List:
        return {"has", "doesn't have", "contains text", "has any of"};
    case FilterField::Number:
        return {"=", "≥", "≤", ">", "<", "between"};
    case FilterField::Date:
        return {"is on / in", "before", "after", "between"};
    case FilterField::Rating:
        return {"≥", "≤", "="};
    case FilterField::Label:
    case FilterField::FileType:
        return {"is", "is not"};
    case FilterField::Flag:
        return {"is yes", "is no"};
    default:
        return {};
    }
}

QString quoteValue(const QString &value)
{
    static const QRegularExpression needsQuotes(QStringLiteral("[\\s|]"));
    QString text = value;
    text.remove(QLatin1Char('"'));
    text = text.trimmed();
    return needsQuotes.match(text).hasMatch() ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

QString anyOfValue(const QString &text)
{
    QStringList pieces;
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString kept = piece.trimmed();
        kept.remove(QLatin1Char('"'));
        // A piece of quotes alone would be an empty alternative.
        if (!kept.trimmed().isEmpty())
            pieces.append(kept);
    }
    return pieces.isEmpty() ? QString() : QLatin1Char('"') + pieces.join(QLatin1Char('|')) + QLatin1Char('"');
}

QString ruleQuery(const FilterRule &rule)
{
    const FilterField &row = filterFieldFor(rule.field);
    const QStringList ops = operatorsFor(row.type);
    const QString opText = rule.op >= 0 && rule.op < ops.size() ? ops[rule.op] : QString();
    const QString val = rule.value.trimmed();
    const QString val2 = rule.value2.trimmed();
    const QString &key = row.key;

    if (row.type == FilterField::Flag)
        return opText == QLatin1String("is no") ? QLatin1Char('-') + flagTerm(key) : flagTerm(key);
    if (val.isEmpty())
        return {};

    // key + op + quoted value; nothing when the value is empty once cleaned.
    const auto keyed = [&](const QString &prefix, const QString &value) {
        return value.isEmpty() ? QString() : prefix + value;
    };
    QString q;
    switch (row.type) {
    case FilterField::Words:
        if (opText == QLatin1String("none of the words")) {
            QStringList words;
            for (const QString &piece : val.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString word = freeWord(piece);
                if (!word.isEmpty())
                    words.append(QLatin1Char('-') + word);
            }
            q = words.join(QLatin1Char(' '));
        } else {
            q = val;
        }
        break;
    case FilterField::Text:
        if (opText == QLatin1String("contains"))
            q = keyed(key + QLatin1Char(':'), quoteValue(val));
        else if (opText == QLatin1String("is"))
            q = keyed(key + QLatin1Char('='), quoteValue(val));
        else if (opText == QLatin1String("is not"))
            q = keyed(QLatin1Char('-') + key + QLatin1Char('='), quoteValue(val));
        else if (opText == QLatin1String("doesn't contain"))
            q = keyed(QLatin1Char('-') + key + QLatin1Char(':'), quoteValue(val));
        else
            q = keyed(key + QLatin1Char('='), anyOfValue(val));
        break;
    case FilterField::List:
        if (opText == QLatin1String("has"))
            q = keyed(key + QLatin1Char('='), quoteValue(val));
        else if (opText == QLatin1String("doesn't have"))
            q = keyed(QLatin1Char('-') + key + QLatin1Char('='), quoteValue(val));
        else if (opText == QLatin1String("contains text"))
            q = keyed(key + QLatin1Char(':'), quoteValue(val));
        else
            q = keyed(key + QLatin1Char('='), anyOfValue(val));
        break;
    case FilterField::Number:
    case FilterField::Rating:
        q = numberQuery(row, opText, val, val2);
        break;
    case FilterField::Date:
        q = dateQuery(opText, val, val2);
        break;
    case FilterField::Label:
    case FilterField::FileType:
        q = keyed((opText == QLatin1String("is not") ? QStringLiteral("-") : QString()) + key +
                      QLatin1Char(':'),
                  quoteValue(val));
        break;
    case FilterField::Flag:
        break;
    }
    return q.trimmed();
}

QStringList ruleQueries(const QList<FilterRule> &rules)
{
    QStringList queries;
    for (const FilterRule &rule : rules) {
        const QString q = ruleQuery(rule);
        if (!q.isEmpty())
            queries.append(q);
    }
    return queries;
}

} // namespace library
