/*
 * Counts how often values occur in the pictures' facts, grouped by a field key. Both entry points
 * gather into a hash of maps through tallyValue and order the result with sortedCounts.
 * tallyPictures covers a given list of paths and keeps the counts; knownValues covers the facts it
 * is handed and keeps just the values. The two name some fields differently, such as "person" and
 * "people", so their keys are not interchangeable.
 */
#include "ui/library/ValueTallies.h"

#include "library/FactsDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace tally {

void tallyValue(QHash<QString, QMap<QString, int>> &counts, const QString &key, const QString &value)
{
    // Blank values add neither a count nor a key. Case is kept, so "Rome" and "rome" are counted
    // apart.
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty())
        ++counts[key][trimmed];
}

QStringList branchKeys(const QString &path)
{
    QStringList keys;
    QString running;
    // "Places|Italy|Rome" gives "|places", "|places|italy" and "|places|italy|rome". Holding the
    // whole way from the root, a key keeps equal names under different parents apart.
    for (const QString &part : path.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        running += QLatin1Char('|') + part.trimmed().toLower();
        keys.append(running);
    }
    return keys;
}

namespace {

QList<ValueCount> sortedCounts(const QMap<QString, int> &map)
{
    QList<ValueCount> list;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        list.append({it.key(), it.value()});
    // Highest count first, then by name without regard to case: b 3, A 3, c 5 becomes c, A, b.
    // Names that differ in case alone compare equal, and the stable sort leaves them in the map's
    // order.
    std::stable_sort(list.begin(), list.end(), [](const ValueCount &a, const ValueCount &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.value.compare(b.value, Qt::CaseInsensitive) < 0;
    });
    return list;
}

} // namespace

Tallies tallyPictures(const QStringList &paths, const QHash<QString, library::Facts> &known)
{
    QHash<QString, QMap<QString, int>> counts;
    for (const QString &path : paths) {
        const auto found = known.constFind(path);
        // The lookup needs the path spelled exactly as in known; a miss costs a factsFor call for
        // that picture.
        const library::Facts facts = found != known.cend() ? *found : library::factsFor(path);
        for (const QString &keyword : facts.keywords)
            tallyValue(counts, "keyword", keyword);
        QStringList leaves;
        for (const QString &entry : facts.hierarchy) {
            tallyValue(counts, "hierarchy", entry);
            leaves.append(entry.section(QLatin1Char('|'), -1).trimmed());
        }
        // A keyword that already names a part of one of the picture's hierarchy entries is not
        // listed again beside them. With the entry "Places|Italy" and the keywords Italy and
        // Sunset, "hierarchy" gets "Places|Italy" and "Sunset".
        for (const QString &keyword : facts.keywords) {
            bool covered = false;
            for (const QString &leaf : leaves)
                covered = covered || keyword.compare(leaf, Qt::CaseInsensitive) == 0;
            for (const QString &entry : facts.hierarchy)
                for (const QString &part : entry.split(QLatin1Char('|')))
                    covered = covered || keyword.compare(part, Qt::CaseInsensitive) == 0;
            if (!covered)
                tallyValue(counts, "hierarchy", keyword);
        }
        // The set makes a picture count once per branch: "Places|Italy" and "Places|France"
        // together raise "|places" by one. A flat keyword forms a root branch, so Italy alone
        // gives "|italy", not "|places|italy".
        QSet<QString> branches;
        for (const QString &entry : facts.hierarchy + facts.keywords)
            for (const QString &key : branchKeys(entry))
                branches.insert(key);
        for (const QString &key : std::as_const(branches))
            ++counts["branch"][key];
        for (const QString &person : facts.people)
            tallyValue(counts, "person", person);
        for (const QString &pet : facts.pets)
            tallyValue(counts, "pet", pet);
        const QFileInfo file(path);
        // Fields with one value per picture; tallyValue drops the empty ones. Captions are cut to
        // 80 characters, so those with the same beginning share a count. For "trip.01.jpg" the
        // name is "trip.01" and the type "JPG".
        const QList<QPair<const char *, QString>> single{{"camera", facts.camera},
                                                         {"lens", facts.lens},
                                                         {"category", facts.category},
                                                         {"client", facts.client},
                                                         {"status", facts.status},
                                                         {"title", facts.title},
                                                         {"caption", facts.caption.left(80)},
                                                         {"event", facts.event},
                                                         {"creator", facts.creator},
                                                         {"copyright", facts.copyright},
                                                         {"film", facts.film},
                                                         {"place", facts.sublocation},
                                                         {"city", facts.city},
                                                         {"state", facts.state},
                                                         {"country", facts.country},
                                                         {"folder", QDir::toNativeSeparators(file.path())},
                                                         {"name", file.completeBaseName()},
                                                         {"type", file.suffix().toUpper()}};
        for (const auto &[key, value] : single)
            tallyValue(counts, key, value);
    }
    // A field without a value in these pictures has no key here, so a reader must expect it to be
    // absent.
    Tallies tallies;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        tallies.insert(it.key(), sortedCounts(it.value()));
    return tallies;
}

QHash<QString, QStringList> knownValues(const QHash<QString, library::Facts> &facts)
{
    QHash<QString, QMap<QString, int>> counts;
    for (const library::Facts &f : facts) {
        for (const QString &keyword : f.keywords)
            tallyValue(counts, "keywords", keyword);
        for (const QString &person : f.people)
            tallyValue(counts, "people", person);
        const QList<QPair<const char *, QString>> single{
            {"category", f.category}, {"client", f.client},      {"status", f.status},
            {"film", f.film},         {"event", f.event},        {"sublocation", f.sublocation},
            {"city", f.city},         {"state", f.state},        {"country", f.country},
            {"creator", f.creator},   {"copyright", f.copyright}};
        for (const auto &[key, value] : single)
            tallyValue(counts, key, value);
    }
    QHash<QString, QStringList> known;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        QStringList values;
        // The counts are dropped but their order stays, so the most frequent values come first.
        for (const ValueCount &entry : sortedCounts(it.value()))
            values.append(entry.value);
        known.insert(it.key(), values);
    }
    return known;
}

} // namespace tally
