/*
 * Loads measured camera colour data from JSON and works out the colour transform for a light or
 * for a neutral patch. cameraColours reads a file on its first request and keeps the table or the
 * error text under a mutex; findCameraColour then picks one camera's record. readCamera checks the
 * grid's size, order and invertibility while loading, and transformAt relies on that without
 * checking again. temperatureOfNeutral runs the other way, trying many lights through transformAt
 * and neutralOfTransform until one matches the given neutral.
 */
#include "raw/CameraColour.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace {

std::string text(const QJsonValue &v)
{
    return v.isString() ? v.toString().toStdString() : std::string();
}

// A missing or non-numeric value reads as 0, which ascending later refuses if it stands among the
// temperatures.
float number(const QJsonValue &v)
{
    return v.isDouble() ? float(v.toDouble()) : 0.0f;
}

int integer(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    // A fraction such as 2.5 gives 0 rather than 2. The range is tested before the cast because
    // converting a double that does not fit an int is undefined.
    const double d = v.toDouble();
    if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return int(d);
}

Matrix3 matrixFromJson(const QJsonValue &v)
{
    static const char *const kBad = "apple-colour.json: a matrix is not 3 x 3";
    if (!v.isArray() || v.toArray().size() != 3)
        throw std::runtime_error(kBad);
    Matrix3 m{};
    const QJsonArray rows = v.toArray();
    // Elements beyond the third in a row are ignored, and an element that is not a number counts
    // as 0.
    for (int r = 0; r < 3; ++r) {
        if (!rows[r].isArray() || rows[r].toArray().size() < 3)
            throw std::runtime_error(kBad);
        const QJsonArray row = rows[r].toArray();
        for (int c = 0; c < 3; ++c)
            at(m, r, c) = number(row[c]);
    }
    return m;
}

// Temperatures divide into mired and both axes are searched by segments, so a
// list that is not positive and strictly ascending cannot be interpolated.
bool ascending(const std::vector<float> &values, bool positive)
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i]) || (positive && values[i] <= 0.0f))
            return false;
        // Equal neighbours are refused too, since transformAt divides by the distance between
        // them.
        if (i > 0 && !(values[i] > values[i - 1]))
            return false;
    }
    return true;
}

// Missing plain fields turn into empty strings or zeros, but a bad matrix or grid throws.
// readTable does not catch that, so one bad camera refuses the whole file.
CameraColour readCamera(const std::string &path, const QString &key, const QJsonObject &o)
{
    CameraColour c;
    c.make = text(o.value("make"));
    c.model = text(o.value("model"));
    c.decoder = text(o.value("decoder"));
    const QJsonArray black = o.value("black").toArray();
    c.black = black.isEmpty() ? 0.0f : number(black[0]);
    c.white = number(o.value("white"));
    const QJsonArray mosaic = o.value("mosaic").toArray();
    // Reading past the end of a QJsonArray yields an undefined value, so a missing size becomes 0
    // by 0.
    c.mosaicWidth = integer(mosaic.at(0));
    c.mosaicHeight = integer(mosaic.at(1));
    for (const QJsonValue &m : o.value("modes").toArray()) {
        CameraColour::Mode mode;
        const QJsonArray size = m.toObject().value("mosaic").toArray();
        const QJsonArray crop = m.toObject().value("crop").toArray();
        mode.width = integer(size.at(0));
        mode.height = integer(size.at(1));
        for (int i = 0; i < 4; ++i)
            mode.crop[i] = integer(crop.at(i));
        c.modes.push_back(mode);
    }
    const QJsonObject grid = o.value("grid").toObject();
    for (const QJsonValue &t : grid.value("temperatures").toArray())
        c.temperatures.push_back(number(t));
    for (const QJsonValue &t : grid.value("tints").toArray())
        c.tints.push_back(number(t));
    // Each outer row belongs to one temperature and holds its tints, so the flat index is
    // temperature index times tint count plus tint index.
    for (const QJsonValue &row : grid.value("transforms").toArray())
        for (const QJsonValue &m : row.toArray()) {
            c.transforms.push_back(matrixFromJson(m));
            // The neutral of a transform is found through its inverse.
            if (!isInvertible(c.transforms.back()))
                throw std::runtime_error(path + ": " + key.toStdString() + " has a singular transform");
        }
    // Interpolation needs two neighbours on both axes. Three temperatures and four tints, for
    // instance, need twelve transforms.
    if (c.temperatures.size() < 2 || c.tints.size() < 2 ||
        c.transforms.size() != c.temperatures.size() * c.tints.size())
        throw std::runtime_error(path + ": " + key.toStdString() + " has no complete grid");
    if (!ascending(c.temperatures, true) || !ascending(c.tints, false))
        throw std::runtime_error(path + ": " + key.toStdString() +
                                 " has temperatures or tints that are not ascending");
    const QJsonObject fixed = o.value("fixed").toObject();
    for (auto it = fixed.begin(); it != fixed.end(); ++it) {
        const QJsonObject light = it.value().toObject();
        CameraColour::FixedLight f;
        f.temperature = number(light.value("temperature"));
        f.tint = number(light.value("tint"));
        f.transform = matrixFromJson(light.value("transform"));
        if (!isInvertible(f.transform))
            throw std::runtime_error(path + ": " + key.toStdString() + " has a singular transform");
        c.fixed[it.key().toStdString()] = f;
    }
    return c;
}

// A file that cannot be opened gives an empty table, while one that is not valid JSON throws.
CameraColourTable readTable(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(path + ": " + error.errorString().toStdString());
    CameraColourTable table;
    const QJsonObject cameras = doc.object().value("cameras").toObject();
    for (auto it = cameras.begin(); it != cameras.end(); ++it)
        table[it.key().toStdString()] = readCamera(path, it.key(), it.value().toObject());
    return table;
}

// Holds the outcome of one read: a non-empty error means that the table was not filled.
struct TableSlot {
    CameraColourTable table;
    std::string error;
};

} // namespace

const CameraColourTable &cameraColours(const std::string &path)
{
    static std::mutex lock;
    static std::map<std::string, TableSlot> tables;
    // The lock is held while the file is read, so threads asking for the same path at once cause
    // one read. The returned reference outlives the lock because map nodes do not move and no
    // entry is erased.
    const std::lock_guard guard(lock);
    auto found = tables.find(path);
    if (found == tables.end()) {
        TableSlot slot;
        // A file that fails part-way is never published half read: every later
        // request gets the same error.
        try {
            slot.table = readTable(path);
        } catch (const std::exception &e) {
            slot.error = e.what();
        }
        found = tables.emplace(path, std::move(slot)).first;
    }
    if (!found->second.error.empty())
        throw std::runtime_error(found->second.error);
    return found->second.table;
}

const CameraColour *findCameraColour(const CameraColourTable &table, const std::string &make,
                                     const std::string &model)
{
    // The key is the camera's name in the file's object, matched exactly and with case. The
    // pointer goes into the table and lives as long as it does.
    const auto found = table.find(make + "|" + model);
    return found == table.end() ? nullptr : &found->second;
}

const int *CameraColour::cropForMosaic(int width, int height) const
{
    for (const Mode &mode : modes)
        if (mode.width == width && mode.height == height)
            return mode.crop;
    return nullptr;
}

// Blends the four grid transforms around the light, linearly in mired (a million divided by
// kelvin) and in tint. Lights outside the grid get the transform at its edge.
Matrix3 CameraColour::transformAt(float kelvin, float tint) const
{
    const int nT = int(temperatures.size());
    const int nt = int(tints.size());
    auto mired = [&](int i) { return 1.0e6f / temperatures[i]; };
    const float q = 1.0e6f / kelvin;
    // Mired falls as the temperature index rises, so index 0 holds the upper bound and the last
    // index the lower one.
    const float t = mired(0) < q ? mired(0) : std::max(mired(nT - 1), q);
    int k = 0;
    // Finds the segment with mired(k) >= t >= mired(k + 1). For 2500, 4000 and 5000 K the mireds
    // are 400, 250 and 200: t = 220 gives k = 1, while t = 300 matches nothing and keeps k = 0.
    for (int i = nT - 2; i >= 1; --i)
        if (t <= mired(i)) {
            k = i;
            break;
        }
    const float u = std::clamp(tint, tints.front(), tints.back());
    int j = nt - 2;
    for (int i = 0; i <= nt - 3; ++i)
        if (u <= tints[i + 1]) {
            j = i;
            break;
        }
    // The weight of the cooler-numbered temperature k. Between 2500 and 5000 K, a light of 4000 K
    // is 250 mired, so a = 50 / 200 = 0.25 and the 5000 K transform gets the other 0.75.
    const float a = (t - mired(k + 1)) / (mired(k) - mired(k + 1));
    const float b = (u - tints[j]) / (tints[j + 1] - tints[j]);
    const Matrix3 &t00 = transforms[k * nt + j];
    const Matrix3 &t01 = transforms[k * nt + j + 1];
    const Matrix3 &t10 = transforms[(k + 1) * nt + j];
    const Matrix3 &t11 = transforms[(k + 1) * nt + j + 1];
    Matrix3 m{};
    for (int e = 0; e < 9; ++e)
        m[e] = a * (1 - b) * t00[e] + a * b * t01[e] + (1 - a) * (1 - b) * t10[e] + (1 - a) * b * t11[e];
    return m;
}

float3 neutralOfTransform(const Matrix3 &transform)
{
    // Solves transform * n = (1, 1, 1), so the transform must be invertible. Components can still
    // come out zero or negative, which the search below has to skip.
    const float3 n = inverse(transform) * float3{1.0f, 1.0f, 1.0f};
    const float largest = std::max({n.r, n.g, n.b});
    return {n.r / largest, n.g / largest, n.b / largest};
}

// Searches mired and tint on a grid, then three more times on a smaller grid around the best
// point. All components of the neutral must be positive, since their logarithms are taken. Either
// output pointer may be null.
Matrix3 CameraColour::temperatureOfNeutral(const float neutral[3], float *kelvin, float *tint) const
{
    const float largest = std::max({neutral[0], neutral[1], neutral[2]});
    const float n[3] = {neutral[0] / largest, neutral[1] / largest, neutral[2] / largest};
    // Ratios to green drop the overall brightness, and logarithms make twice as much and half as
    // much equally wrong.
    const float r0 = std::log(n[0] / n[1]);
    const float b0 = std::log(n[2] / n[1]);

    const float miredLo = 1.0e6f / temperatures.back();
    const float miredHi = 1.0e6f / temperatures.front();
    float bestError = std::numeric_limits<float>::infinity();
    // This start equals 5500 K and remains the answer if no candidate gives a finite error.
    float bestMired = 181.81818f;
    float bestTint = 0.0f;
    float lo = miredLo, hi = miredHi, tlo = tints.front(), thi = tints.back();
    for (int pass = 0; pass < 4; ++pass) {
        const int steps = pass == 0 ? 80 : 20;
        const int tintSteps = pass == 0 ? 40 : 20;
        const float w = hi - lo, tw = thi - tlo;
        for (int i = 0; i <= steps; ++i) {
            const float m = lo + float(i) * w / float(steps);
            for (int j = 0; j <= tintSteps; ++j) {
                const float tn = tlo + float(j) * tw / float(tintSteps);
                const float3 p = neutralOfTransform(transformAt(1.0e6f / m, tn));
                if (!(std::min({p.r, p.g, p.b}) > 0.0f))
                    continue;
                const float er = std::log(p.r / p.g) - r0;
                const float eb = std::log(p.b / p.g) - b0;
                const float error = er * er + eb * eb;
                if (error < bestError) {
                    bestError = error;
                    bestMired = m;
                    bestTint = tn;
                }
            }
        }
        // The window reaches a tenth of the old width to each side, cut at the grid's ends. A
        // range of 300 mired is first searched in steps of 3.75, then 60 in steps of 3, 12 in
        // steps of 0.6 and 2.4 in steps of 0.12.
        lo = std::max(miredLo, bestMired - w / 10.0f);
        hi = std::min(miredHi, bestMired + w / 10.0f);
        tlo = std::max(tints.front(), bestTint - tw / 10.0f);
        thi = std::min(tints.back(), bestTint + tw / 10.0f);
    }
    const float k = 1.0e6f / bestMired;
    if (kelvin)
        *kelvin = k;
    if (tint)
        *tint = bestTint;
    Matrix3 m = transformAt(k, bestTint);
    const float3 p = neutralOfTransform(m);
    // The best light rarely fits exactly, so each camera channel's column is scaled by the ratio
    // of the found neutral to the given one. If red is 0.5 in p and 0.4 in n, its column grows by
    // 1.25, and the given neutral then maps to equal components.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            at(m, r, c) *= p[c] / n[c];
    return m;
}
