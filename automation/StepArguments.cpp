#include "automation/StepArguments.h"

namespace automation {

Assignment assignmentFrom(const QString &text)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return {text, QString()};
    return {text.left(equals), text.mid(equals + 1)};
}

MetaWrite metaWriteFrom(const QString &argument)
{
    MetaWrite write;
    QString text = argument;
    if (text.endsWith(QLatin1Char('!'))) {
        write.force = true;
        text.chop(1);
    }
    for (const QString &entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const Assignment assignment = assignmentFrom(entry);
        write.fields.insert(assignment.key,
                            assignment.value.isEmpty()
                                ? QStringList()
                                : assignment.value.split(QLatin1Char('|'), Qt::KeepEmptyParts));
    }
    return write;
}

QByteArray metaWriteLine(int status, bool sidecar, const QStringList &keys, const QString &message)
{
    static const char *const words[] = {"written", "conflict", "failed", "skipped"};
    const QByteArray word = status >= 0 && status <= 3 ? words[status] : "failed";
    return "meta-write: " + word + (sidecar ? " (to a sidecar)" : "") + ' ' +
           keys.join(QLatin1Char(',')).toUtf8() + ' ' + message.toUtf8() + '\n';
}

bool quickEntry(const QString &entry)
{
    return entry.endsWith(QLatin1Char('!'));
}

QString highlightModeFrom(const QString &argument)
{
    return QString(argument).remove(QLatin1Char('!'));
}

FillEdit fillEditFrom(const QString &argument, bool quick)
{
    QString text = argument;
    if (quick && text.endsWith(QLatin1Char('!')))
        text.chop(1);
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    FillEdit edit;
    edit.hue = parts.value(0).toDouble();
    edit.amount = parts.value(1).toDouble();
    return edit;
}

OpenTime openTimeFrom(const QString &argument)
{
    const QStringList parts = argument.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    OpenTime open;
    open.picture = parts.value(0);
    if (parts.size() >= 2)
        open.waitMs = parts.at(1).toInt();
    return open;
}

PopupTyping popupTypingFrom(const QString &argument)
{
    const qsizetype bang = argument.indexOf(QLatin1Char('!'));
    return {bang < 0 ? argument : argument.left(bang), argument.endsWith(QLatin1Char('!'))};
}

QStringList rulesFrom(const QString &argument)
{
    return argument.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

int sweepPauseMs(const std::optional<QString> &value)
{
    bool ok = false;
    const int ms = value ? value->toInt(&ok) : 0;
    return ok && ms >= 1 ? ms : 40;
}

void addToChain(QString &chain, const QString &className, const QString &objectName)
{
    if (chain.size() < 300)
        chain += className + QLatin1Char('/') + objectName + QLatin1Char(' ');
}

QByteArray sweepLine(const SweepPoint &point)
{
    return "sweep y=" + QByteArray::number(point.y) + " under [" + point.hit.toUtf8() +
           "] first=" + QByteArray::number(point.firstTop) + " enabled=" + QByteArray::number(point.enabled) +
           " modal=" + QByteArray::number(int(point.modal)) +
           " popup=" + QByteArray::number(int(point.popup)) + " hit=" + point.chain.left(160).toUtf8() + '\n';
}

} // namespace automation
