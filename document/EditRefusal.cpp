/*
 * Turns the notes that recipelimits::budgetsPassed() gives for a refused recipe into one Refusal:
 * a kind of work and a sentence for the window. of() sorts the notes by words found in them and
 * tries the kinds in a fixed order, returning at the first that fits. Lists that are too long come
 * first, then notes that carry counts, then masks and spots by word alone, and last a fallback
 * that quotes the notes. The search words here and the wording of those notes must therefore
 * change together.
 */
#include "document/EditRefusal.h"

#include "recipe/RecipeBudgets.h"

#include <QRegularExpression>

#include <algorithm>

namespace editrefusal {

namespace {

// "3 of 70 …", the start of a note of the reader: how many of how many it
// would leave out.
bool readCount(const std::string &note, qsizetype &dropped, qsizetype &total)
{
    // For "3 of 70 " dropped becomes 3 and total 70. The space after the second number is part of
    // the match, and both outputs stay untouched when it fails.
    static const QRegularExpression count(QStringLiteral("^(\\d+) of (\\d+) "));
    const QRegularExpressionMatch m = count.match(QString::fromStdString(note));
    if (!m.hasMatch())
        return false;
    dropped = m.captured(1).toLongLong();
    total = m.captured(2).toLongLong();
    return true;
}

bool has(const std::string &note, const char *words)
{
    return note.find(words) != std::string::npos;
}

QString kept(qsizetype keeps, qsizetype of, const QString &what)
{
    const QString start = keeps <= 0 ? QStringLiteral("none of the picture's %2 %3 would be kept")
                                     : QStringLiteral("only %1 of the picture's %2 %3 would be kept");
    return start.arg(keeps).arg(of).arg(what);
}

} // namespace

Refusal of(const Recipe &refused)
{
    const std::vector<std::string> notes = recipelimits::budgetsPassed(refused);
    if (notes.empty())
        return {};
    // A list longer than an edits file keeps ("more than 64 gradients").
    for (const std::string &note : notes)
        if (note.rfind("more than ", 0) == 0)
            return {has(note, "masks")   ? Of::Masks
                    : has(note, "spots") ? Of::Spots
                                         : Of::Other,
                    QStringLiteral("Not done: the picture would then have %1. Delete one you no longer need, "
                                   "then try again.")
                        .arg(QString::fromStdString(note))};
    // Each loop below scans the notes for one kind, so the order of the kinds decides, not that of
    // the notes. A note whose count cannot be read passes on to the later, more general tests.
    qsizetype dropped = 0, total = 0;
    // With 3 of 70 spots dropped, 67 are kept. This test must stay ahead of the plain "spot" one
    // further down, which the same note would also match.
    for (const std::string &note : notes)
        if (has(note, "retouch spots") && readCount(note, dropped, total))
            return {Of::Spots,
                    QStringLiteral("Not done: with this change, %1, as together they would mend too "
                                   "much of it. Make the spots smaller, or delete some you no "
                                   "longer need, then try again.")
                        .arg(kept(total - dropped, total, QStringLiteral("retouch spots")))};
    for (const std::string &note : notes)
        if (has(note, "own looks") && readCount(note, dropped, total)) {
            // The total comes from the recipe, not from the note: it counts the masks whose look
            // takes at least one pass. With 5 such masks and 2 dropped, the sentence speaks of 3
            // out of 5.
            const auto ownLooks =
                qsizetype(std::count_if(refused.masks.begin(), refused.masks.end(), [&](const LocalMask &m) {
                    return recipelimits::lookPasses(m, refused) > 0;
                }));
            return {Of::MaskLooks,
                    QStringLiteral("Not done: with this change, %1, as together their looks would take too "
                                   "long to print. Make another mask's look simpler, or turn off or delete "
                                   "a mask you no longer need, then try again.")
                        .arg(kept(ownLooks - dropped, ownLooks,
                                  QStringLiteral("masks with a look of their own")))};
        }
    for (const std::string &note : notes)
        if (has(note, "passes to draw") && readCount(note, dropped, total))
            return {Of::Masks,
                    QStringLiteral("Not done: with this change, %1, as together they would take too "
                                   "long to draw. Delete a mask you no longer need, or take "
                                   "refinements off one, then try again.")
                        .arg(kept(total - dropped, total, QStringLiteral("masks")))};
    // These notes are matched by words alone, so the sentence names no figure.
    for (const std::string &note : notes)
        if (has(note, "stroke") || has(note, "polygon") || has(note, "mask shape"))
            return {Of::Masks, QStringLiteral("Not done: the picture's masks would then hold more brushing "
                                              "or outline than Halvex keeps with it. Delete a mask or "
                                              "strokes you no longer need, then try again.")};
    for (const std::string &note : notes)
        if (has(note, "spot"))
            return {Of::Spots, QStringLiteral("Not done: the picture's retouch spots would then be more "
                                              "than Halvex keeps with it. Delete some you no longer need, "
                                              "then try again.")};
    // None of the known words were found, so the notes themselves are shown, joined by "; ".
    QString joined;
    for (const std::string &note : notes)
        joined += (joined.isEmpty() ? "" : "; ") + QString::fromStdString(note);
    return {Of::Other, QStringLiteral("Not done: the picture would then hold more than Halvex keeps with "
                                      "it (%1).")
                           .arg(joined)};
}

} // namespace editrefusal
