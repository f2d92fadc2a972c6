// The filter rule bar's data: the tally of 20,000 pictures whose facts are
// loaded (goal: 1 s, off the GUI thread), and the search pop-up narrowing
// 5,000 entries for one typed word (goal: 16 ms).

#include "ui/library/SearchPopup.h"
#include "ui/library/ValueTallies.h"

#include <QLineEdit>
#include <QListWidget>
#include <benchmark/benchmark.h>

namespace {

// Six cameras and seven cities share no factor, so their pairings repeat only after 42 pictures.
const QStringList cameras{"Canon EOS R5",  "Canon EOS R6",  "Nikon Z 8",
                          "Sony ILCE-7M4", "FUJIFILM X-T5", "Leica M11"};
const QStringList cities{"Berlin", "Lyon", "Kraków", "Porto", "Malmö", "Zürich", "Gent"};

// Fields differ widely in how many values they take: one creator, 5 countries, 40 people, 300
// titles and a caption of its own for each picture.
library::Facts pictureFacts(int i)
{
    library::Facts f;
    f.camera = cameras[i % cameras.size()];
    // Picture 10 gets "26mm F3.4": 16 + 1 * 10 and 1.4 + 2.
    f.lens = QStringLiteral("%1mm F%2").arg(16 + i % 9 * 10).arg(1.4 + i % 4);
    f.keywords = {QStringLiteral("trip %1").arg(i / 500), QStringLiteral("Dog"),
                  i % 3 ? QStringLiteral("street") : QStringLiteral("Cat")};
    f.hierarchy = {QStringLiteral("Animals|Dog"),
                   QStringLiteral("Places|Europe|%1").arg(cities[i % cities.size()])};
    f.people = {QStringLiteral("Person %1").arg(i % 40)};
    f.city = cities[i % cities.size()];
    f.country = QStringLiteral("Country %1").arg(i % 5);
    f.title = QStringLiteral("Frame %1").arg(i % 300);
    // The number starts at character 75, so even five digits survive a cut at eighty and the
    // captions stay distinct.
    f.caption = QStringLiteral(
                    "A caption long enough to be cut at eighty characters, written for picture %1 of the set")
                    .arg(i);
    f.creator = QStringLiteral("Ana Müller");
    f.status = i % 2 ? QStringLiteral("Approved") : QStringLiteral("Draft");
    return f;
}

void tallyOfTwentyThousand(benchmark::State &state)
{
    // The paths name no real files; the facts come from the hash, built before timing starts.
    QStringList paths;
    QHash<QString, library::Facts> known;
    for (int i = 0; i < 20000; ++i) {
        const QString path =
            QStringLiteral("/pictures/%1/IMG_%2.CR3").arg(i / 2000).arg(i, 5, 10, QChar('0'));
        paths.append(path);
        known.insert(path, pictureFacts(i));
    }
    for (auto _ : state) {
        // Declared inside the loop, so freeing the result is timed too.
        tally::Tallies tallies = tally::tallyPictures(paths, known);
        benchmark::DoNotOptimize(tallies);
    }
}
BENCHMARK(tallyOfTwentyThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

// Arg 0: a word most entries hold, so the list stays long; 1: two words that
// leave a few.
void popupFilter(benchmark::State &state)
{
    QWidget anchor;
    anchor.resize(300, 24);
    anchor.show();
    auto *popup = new SearchPopup(&anchor);
    for (int i = 0; i < 5000; ++i) {
        // A heading before each 500 entries makes 5,010 rows in total.
        if (i % 500 == 0)
            popup->entries.push_back({QStringLiteral("Group %1").arg(i / 500), {}, -1, true});
        const QString text =
            QStringLiteral("%1 %2mm lens %3").arg(cameras[i % cameras.size()]).arg(i % 600).arg(i);
        popup->entries.push_back({text, text, 1 + i % 40, false});
    }
    popup->refill();
    popup->popUnder(&anchor);
    // Each of the 5,000 texts contains "lens". Entry 12, "Canon EOS R5 12mm lens 12", holds all
    // the pieces of the longer query.
    const QString typed = state.range(0) ? QStringLiteral("can r5 12") : QStringLiteral("lens");
    int rows = 0;
    for (auto _ : state) {
        popup->edit->setText(typed);
        popup->repaint();
        state.PauseTiming();
        // Counted before the clear, which changes the text again. The clear is needed because
        // QLineEdit signals no change when it is set to the text it already has.
        rows = popup->list->count();
        popup->edit->clear();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    // Deleted while its anchor still exists.
    delete popup;
}
BENCHMARK(popupFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
