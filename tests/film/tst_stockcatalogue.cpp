// The pickers' groups of a pack's stocks.
#include "film/StockCatalogue.h"

#include <QtTest>

namespace {

// Compares the stock groups offered by the film and paper pickers with a one-line text. entry
// builds a stock from just the fields that affect grouping, and render flattens the groups to
// "title:id,id; title:id". Because the text keeps the order of groups and of stocks within them, a
// changed order fails just like a stock in the wrong group.
StockInfo entry(const char *id, const char *type, const char *support, const char *model, const char *use)
{
    // The values follow the order of StockInfo's members. The id fills the first two, and the
    // fifth is left empty.
    return {QString::fromLatin1(id),
            QString::fromLatin1(id),
            QString::fromLatin1(type),
            QString::fromLatin1(support),
            QString(),
            QString::fromLatin1(model),
            QString::fromLatin1(use)};
}

QString render(const std::vector<StockGroup> &groups)
{
    QStringList parts;
    for (const StockGroup &g : groups) {
        QStringList ids;
        for (const StockInfo &e : g.entries)
            ids << e.stock;
        parts << g.title + QLatin1Char(':') + ids.join(QLatin1Char(','));
    }
    return parts.join(QLatin1String("; "));
}

} // namespace

class StockCatalogueTest : public QObject {
    Q_OBJECT
private slots:
    void groups_data();
    void groups();
};

void StockCatalogueTest::groups_data()
{
    QTest::addColumn<std::vector<StockInfo>>("entries");
    QTest::addColumn<bool>("filmPicker");
    QTest::addColumn<QString>("expected");
    // The odd entries test the edges: neg2 has no type and a capitalised "Cine", and so lands with
    // the color negatives and not under motion picture.
    const std::vector<StockInfo> mixed = {
        entry("neg", "negative", "film", "rgb", "still"),
        entry("slide", "positive", "film", "rgb", "still"),
        entry("slide_bleach_bypass", "positive", "film", "rgb", "still"),
        entry("instant_bw", "positive", "paper", "bw", "still"),
        entry("paper_bleach_bypass", "positive", "paper", "rgb", "still"),
        entry("cine_bw", "negative", "film", "bw", "cine"),
        entry("cine", "negative", "film", "rgb", "cine"),
        entry("neg2", "", "film", "rgb", "Cine"),
    };
    // Instant prints are grouped first, so instant_bw is not under black and white, and black and
    // white in turn wins over cine. The bleach bypass slide is dropped, but the one on paper
    // stays.
    QTest::newRow("film picker")
        << mixed << true
        << "Color negative:neg,neg2; Motion picture:cine; Color slide:slide; Black and white:cine_bw; "
           "Instant print:instant_bw,paper_bleach_bypass";
    // Type and support no longer matter here: only black and white and cine are split off, and the
    // bleach bypass slide is kept.
    QTest::newRow("paper picker")
        << mixed << false
        << "Color:neg,slide,slide_bleach_bypass,paper_bleach_bypass,neg2; Motion picture:cine; "
           "Black and white:instant_bw,cine_bw";
    // A group with no stocks gets no heading at all.
    QTest::newRow("no motion picture heading")
        << std::vector<StockInfo>{entry("neg", "negative", "film", "rgb", "still")} << true
        << "Color negative:neg";
    QTest::newRow("nothing") << std::vector<StockInfo>{} << true << "";
}

void StockCatalogueTest::groups()
{
    QFETCH(std::vector<StockInfo>, entries);
    QFETCH(bool, filmPicker);
    QFETCH(QString, expected);
    QCOMPARE(render(stockCatalogue(entries, filmPicker)), expected);
}

QTEST_GUILESS_MAIN(StockCatalogueTest)
#include "tst_stockcatalogue.moc"
