#include "document/RandomLook.h"

#include "film/FilmSwitch.h"
#include "recipe/ControlSpecs.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace randomlook {

namespace {

std::mt19937 &engine()
{
    static std::mt19937 random;
    return random;
}

std::once_flag seeded;

// Uniform in [0, 1) from 53 random bits (two outputs of the engine).
double unit(std::mt19937 &random)
{
    const double u = std::generate_canonical<double, 53>(random);
    return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

double uniform(std::mt19937 &random, double low, double high)
{
    return low + (high - low) * unit(random);
}

// A fresh distribution every time: no spare value is carried between draws.
double normal(std::mt19937 &random, double deviation, double limit)
{
    std::normal_distribution<double> d(0.0, deviation);
    return std::clamp(d(random), -limit, limit);
}

template <class List> const auto &pick(std::mt19937 &random, const List &list)
{
    std::uniform_int_distribution<qsizetype> index(0, list.size() - 1);
    return list[index(random)];
}

// A shown value of a control: clamped to its range, whole, then stored.
double throughControl(const ControlSpec &spec, double shown)
{
    return spec.fromShown(std::round(std::clamp(shown, spec.min, spec.max)));
}

double twoDecimals(double v)
{
    return std::round(v * 100) / 100;
}

CmyTriple drawCmy(std::mt19937 &random)
{
    CmyTriple t;
    if (unit(random) < 0.4) {
        t.cyan = std::round(normal(random, 2, 5));
        t.magenta = std::round(normal(random, 2, 5));
        t.yellow = std::round(normal(random, 2, 5));
    }
    return t;
}

std::optional<GlowLook> drawEffects(std::mt19937 &random)
{
    GlowLook look;
    look.bloom.enabled = false;
    if (unit(random) < 0.35) {
        look.bloom.enabled = true;
        look.bloom.amount = std::round(uniform(random, 25, 90));
        look.bloom.size = std::round(uniform(random, 25, 60));
        look.bloom.threshold = std::round(uniform(random, 70, 90));
    }
    if (unit(random) < 0.2) {
        look.glow.enabled = true;
        look.glow.amount = std::round(uniform(random, 10, 40));
        look.glow.size = std::round(uniform(random, 25, 55));
        look.glow.threshold = std::round(uniform(random, 45, 70));
    }
    if ((look.bloom.enabled && look.bloom.amount > 0) || (look.glow.enabled && look.glow.amount > 0))
        return look;
    return std::nullopt;
}

void drawPrint(Recipe &r, const FilmStock *film, std::mt19937 &random)
{
    if (!r.autoDensity)
        r.brightness = throughControl(controls::brightness, normal(random, 12, 30));
    r.density = throughControl(controls::density, normal(random, 8, 20));
    if (film && !r.autoGrade) {
        const ControlSpec grade = controls::contrast(film->gradeSoftest.value_or(180.0f));
        const double base = grade.toShown(double(film->gradeDefault.value_or(115.0f)));
        r.grade = throughControl(grade, base + normal(random, 15, 35));
    }
    r.shadowGrade = throughControl(controls::shadowGrade, normal(random, 12, 30));
    r.highlightGrade = throughControl(controls::highlightGrade, normal(random, 12, 30));
    r.shadows = throughControl(controls::shadows, normal(random, 15, 35));
    r.highlights = throughControl(controls::highlights, normal(random, 15, 35));
    r.toe = throughControl(controls::toe, normal(random, 12, 30));
    r.shoulder = throughControl(controls::shoulder, normal(random, 12, 30));
    r.snap = throughControl(controls::snap, normal(random, 12, 30));
    r.filterShiftY = throughControl(controls::yellowFilter, normal(random, 10, 25));
    r.filterShiftM = throughControl(controls::magentaFilter, normal(random, 6, 15));

    r.shadowCMY = drawCmy(random);
    r.highlightCMY = drawCmy(random);
    r.preflashExposure = 0;
    if (unit(random) < 0.25)
        r.preflashExposure = throughControl(controls::preflash, uniform(random, 5, 25));
    r.filmFormat = unit(random) < 0.5 ? "35 mm" : "120";

    r.couplersAmount = twoDecimals(uniform(random, 0.7, 1.4));
    r.couplersDiffusion = twoDecimals(uniform(random, 0.7, 1.5));
    r.halationAmount = twoDecimals(uniform(random, 0.4, 2.0));
    r.halationScale = twoDecimals(uniform(random, 0.7, 1.6));
    r.scatterAmount = twoDecimals(uniform(random, 0.7, 1.4));
    r.grainAmount = twoDecimals(uniform(random, 0.5, 1.8));
    r.grainScale = twoDecimals(uniform(random, 0.7, 1.5));
    r.densityCurveGamma = twoDecimals(uniform(random, 0.9, 1.1));

    r.effects = drawEffects(random);
}

} // namespace

std::mt19937 &source()
{
    std::call_once(seeded, [] { engine().seed(std::random_device{}()); });
    return engine();
}

void seed(std::uint32_t value)
{
    source().seed(value);
}

QStringList candidateFilms(const FilmPack &pack, const Recipe &current)
{
    QStringList films;
    const QString now = QString::fromStdString(current.filmStock);
    for (const StockInfo &info : pack.filming)
        if (info.stock != now && info.offeredAsFilm())
            films << info.stock;
    return films;
}

Recipe draw(const Recipe &current, const QStringList &films, Scope scope, FilmPack &pack,
            std::mt19937 &random)
{
    Recipe r = current;
    if (films.isEmpty())
        return r;
    const QString film = pick(random, films);
    r = withFilmStock(r, film, pack);
    if (scope == Scope::Film)
        return r;

    const FilmStock *stock = pack.findStock(film); // unknown: no paper, no grade
    if (!stock && scope == Scope::FilmAndPaper)
        return r;

    if (stock) {
        const bool bw = stock->isMonochrome();
        QStringList papers;
        for (const StockInfo &info : pack.printing)
            if ((info.channelModel == QLatin1String("bw")) == bw)
                papers << info.stock;
        if (!papers.isEmpty())
            r.printStock = pick(random, papers).toStdString();
    }
    if (scope == Scope::FilmAndPaper)
        return r;

    drawPrint(r, stock, random);
    return r;
}

} // namespace randomlook
