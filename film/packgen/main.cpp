// Writes the film pack the program ships: synthetic films, papers and
// shared spectral tables, deterministic from one run to the next.
//   halvex_packgen <packs folder>
//   halvex_packgen --broken <folder>   (the broken packs the tests read)

#include "PackWriter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool broken = args.size() == 2 && args.first() == QLatin1String("--broken");
    if (!(args.size() == 1 && !args.first().startsWith(QLatin1Char('-'))) && !broken) {
        std::fprintf(stderr, "usage: halvex_packgen <packs folder> | --broken <folder>\n");
        return 2;
    }
    QString error;
    const bool ok = broken ? packgen::writeBrokenPacks(args.last(), &error)
                           : packgen::writeDefaultPack(args.last(), &error);
    if (!ok) {
        std::fprintf(stderr, "halvex_packgen: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
