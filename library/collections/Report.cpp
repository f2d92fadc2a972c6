/*
 * Words the outcome of an exchange for the user: the error alone if there is one, else the counts
 * that aren't zero, with the notes after a blank line.
 */
#include "library/collections/Report.h"

namespace collections {

QString Report::summary() const
{
    if (!error.isEmpty())
        return error;
    const auto plural = [](int n) { return n == 1 ? QString() : QStringLiteral("s"); };
    QStringList phrases;
    if (created != 0)
        phrases << QStringLiteral("%1 new").arg(created);
    if (updated != 0)
        phrases << QStringLiteral("%1 brought up to date").arg(updated);
    if (picturesAdded != 0)
        phrases << QStringLiteral("%1 picture%2 added").arg(picturesAdded).arg(plural(picturesAdded));
    if (picturesRemoved != 0)
        phrases << QStringLiteral("%1 taken out").arg(picturesRemoved);
    if (notInCatalog != 0)
        phrases << QStringLiteral("%1 picture%2 not in ORVIK's library yet (left out there)")
                       .arg(notInCatalog)
                       .arg(plural(notInCatalog));
    // Two created and one picture added read "2 new, 1 picture added."; the fixed sentence stands
    // in when each count is zero.
    QString text = phrases.isEmpty() ? QStringLiteral("Already the same on both sides.")
                                     : phrases.join(QLatin1String(", ")) + '.';
    if (!notes.isEmpty())
        text += QStringLiteral("\n\n") + notes.join('\n');
    return text;
}

} // namespace collections
