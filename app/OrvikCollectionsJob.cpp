/*
 * Runs one exchange of collections, in the direction the option's value picks, then prints the
 * report's summary and a line for each collection in the store. The store is read after the
 * exchange, and it is listed even when the report holds an error, which then sets the exit code.
 */
#include "app/OrvikCollectionsJob.h"

#include "app/CommandLine.h"
#include "library/collections/Report.h"
#include "library/collections/Store.h"

#include <cstdio>

int runOrvikCollectionsJob(const CommandLine &commandLine)
{
    // Only the exact word "send" sends; any other value imports.
    const bool send = commandLine.parser.value(commandLine.orvikCollections) == QLatin1String("send");
    const collections::Report report = send ? collections::sendToOrvik({}) : collections::importFromOrvik();
    std::fputs((report.summary() + '\n').toLocal8Bit().constData(), stdout);
    for (const collections::Collection &c : collections::all())
        std::fputs(QStringLiteral("  %1 [%2] %3: %4 picture%5, ORVIK %6\n")
                       .arg(c.id.left(8), QString::number(c.kind), c.name, QString::number(c.files.size()),
                            c.files.size() == 1 ? QString() : QStringLiteral("s"), QString::number(c.orvikId))
                       .toLocal8Bit()
                       .constData(),
                   stdout);
    std::fflush(stdout);
    return report.error.isEmpty() ? 0 : 1;
}
