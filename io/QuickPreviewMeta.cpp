/*
 * Turns everything but the pixels of a decoded picture into one byte block and back. The fields
 * carry no names or tags, so the reader must take them in exactly the order and with the types the
 * writer used; a change on one side needs the same change on the other. Variable-length arrays are
 * preceded by their count, which is checked before memory is taken. Stream errors are not tested
 * field by field but once at the end.
 */
#include "io/QuickPreviewMeta.h"

#include "platform/Matrix3.h"

#include <QDataStream>
#include <QIODevice>

#include <stdexcept>

namespace {
constexpr quint32 kMaxRadialSamples = 16777216;
constexpr quint32 kMaxWarpPlanes = 64;

// The length is written with the text, so zero bytes inside it survive.
void put(QDataStream &s, const std::string &text)
{
    s << QByteArray(text.data(), qsizetype(text.size()));
}

void get(QDataStream &s, std::string &text)
{
    QByteArray bytes;
    s >> bytes;
    text.assign(bytes.constData(), size_t(bytes.size()));
}

// N comes from the array's type and is not written. Changing the size of a stored array therefore
// changes the format.
template <typename T, size_t N> void putAll(QDataStream &s, const T (&values)[N])
{
    for (const T &v : values)
        s << v;
}

template <typename T, size_t N> void getAll(QDataStream &s, T (&values)[N])
{
    for (T &v : values)
        s >> v;
}

// A matrix as the file keeps it: row by row.
void putRows(QDataStream &s, const Matrix3 &m)
{
    // Going through at() keeps the file's order independent of how Matrix3 lays out its values in
    // memory.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            s << at(m, r, c);
}

void getRows(QDataStream &s, Matrix3 &m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            s >> at(m, r, c);
}

// Whether plain char is signed depends on the platform; the fixed type makes it one byte with the
// same meaning everywhere.
void putChar(QDataStream &s, char c)
{
    s << qint8(c);
}
void getChar(QDataStream &s, char &c)
{
    qint8 v = 0;
    s >> v;
    c = char(v);
}

// A count read before its elements: checked against its limit and against the
// bytes that remain, so a damaged count never sizes an allocation.
quint32 getCount(QDataStream &s, quint32 limit, qint64 bytesEach)
{
    quint32 n = 0;
    s >> n;
    // bytesEach is the size of an element in the stream, not in memory. With 10 bytes left, a
    // count of 2 at 8 bytes each needs 16 and throws.
    if (n > limit || qint64(n) * bytesEach > s.device()->bytesAvailable())
        throw std::runtime_error("damaged");
    return n;
}
} // namespace

QByteArray writeQuickPreviewMeta(const DecodedPicture &p)
{
    QByteArray block;
    QDataStream s(&block, QIODevice::WriteOnly);
    // Pinned, and equal to the reader's, so that a newer Qt library does not change how the values
    // are laid out.
    s.setVersion(QDataStream::Qt_6_0);
    const RawMosaic &m = p.mosaic;
    put(s, m.decoder);
    put(s, m.make);
    put(s, m.model);
    put(s, m.makerLook);
    s << m.width << m.height << m.patternSize;
    for (const auto &row : m.pattern)
        putAll(s, row);
    for (const auto &row : m.black)
        putAll(s, row);
    s << m.white;
    putAll(s, m.crop);
    putRows(s, m.cameraMatrix);
    putAll(s, m.asShotNeutral);
    s << m.orientation;
    put(s, m.lensMake);
    put(s, m.lens);
    s << m.focalLength << m.cropFactor << m.iso << m.exposureMidpointShift << m.developmentDynamicRange
      << m.highlightTonePriority << m.baselineExposure << m.shutter << m.aperture << m.focal35;
    s << m.minFocal << m.maxFocal << m.maxApertureAtMinFocal << m.maxApertureAtMaxFocal;
    // A fixed 64-bit width, whatever integer type the record uses; the reader goes through a local
    // of the same type.
    s << qint64(m.timestamp);
    put(s, m.artist);
    put(s, m.description);
    s << m.hasGps;
    putAll(s, m.latitude);
    putAll(s, m.longitude);
    s << m.altitude;
    putChar(s, m.latitudeRef);
    putChar(s, m.longitudeRef);
    putChar(s, m.altitudeRef);
    putChar(s, m.gpsStatus);

    putAll(s, p.gains);
    s << p.cropLeft << p.cropTop << p.cropWidth << p.cropHeight;
    putRows(s, p.cameraToWorking);
    // Only the flag is stored. The pointer to the colour entry means nothing in another run, so
    // readQuickPreview finds it again.
    s << p.hasCameraColour << p.balanceTemperature << p.balanceTint << p.asShotTemperature << p.asShotTint;

    const lens::Distortion &d = p.distortion;
    s << d.model << d.k1 << d.k2 << d.k3 << d.k4;
    s << d.radius << d.scale;
    // The count goes first because the reader must size its array before it reads the elements.
    s << quint32(d.samples.size());
    for (float v : d.samples)
        s << v;
    s << d.sampleStep;
    s << quint32(d.planes.size());
    for (const lens::WarpPlane &plane : d.planes)
        s << plane.kr0 << plane.kr1 << plane.kr2 << plane.kr3 << plane.kt0 << plane.kt1;
    s << d.centreX << d.centreY;
    put(s, d.source);

    const lens::Vignetting &v = p.vignetting;
    s << v.found << v.k1 << v.k2 << v.k3 << v.radiusScale;
    put(s, v.description);

    const lens::LateralCa &ca = p.lateralCa;
    s << ca.red.a << ca.red.b << ca.blue.a << ca.blue.b;
    s << qint32(ca.redEdges) << qint32(ca.blueEdges);
    s << ca.measured;

    s << p.noise[0].slope << p.noise[0].offset << p.noise[1].slope << p.noise[1].offset << p.aiDenoised;
    // Last, so that a block written before them reads short and is refused.
    for (const Matrix3 &matrix : m.dualIlluminant.matrix)
        putRows(s, matrix);
    putAll(s, m.dualIlluminant.temperature);
    return block;
}

// Fills the picture as it goes, so after false or an exception it is partly overwritten and must
// be dropped, as readQuickPreview does.
bool readQuickPreviewMeta(const QByteArray &block, DecodedPicture &p)
{
    QDataStream s(block);
    s.setVersion(QDataStream::Qt_6_0);
    RawMosaic &m = p.mosaic;
    get(s, m.decoder);
    get(s, m.make);
    get(s, m.model);
    get(s, m.makerLook);
    s >> m.width >> m.height >> m.patternSize;
    for (auto &row : m.pattern)
        getAll(s, row);
    for (auto &row : m.black)
        getAll(s, row);
    s >> m.white;
    getAll(s, m.crop);
    getRows(s, m.cameraMatrix);
    getAll(s, m.asShotNeutral);
    s >> m.orientation;
    get(s, m.lensMake);
    get(s, m.lens);
    s >> m.focalLength >> m.cropFactor >> m.iso >> m.exposureMidpointShift >> m.developmentDynamicRange >>
        m.highlightTonePriority >> m.baselineExposure >> m.shutter >> m.aperture >> m.focal35;
    s >> m.minFocal >> m.maxFocal >> m.maxApertureAtMinFocal >> m.maxApertureAtMaxFocal;
    qint64 timestamp = 0;
    s >> timestamp;
    m.timestamp = timestamp;
    get(s, m.artist);
    get(s, m.description);
    s >> m.hasGps;
    getAll(s, m.latitude);
    getAll(s, m.longitude);
    s >> m.altitude;
    getChar(s, m.latitudeRef);
    getChar(s, m.longitudeRef);
    getChar(s, m.altitudeRef);
    getChar(s, m.gpsStatus);

    getAll(s, p.gains);
    s >> p.cropLeft >> p.cropTop >> p.cropWidth >> p.cropHeight;
    getRows(s, p.cameraToWorking);
    s >> p.hasCameraColour >> p.balanceTemperature >> p.balanceTint >> p.asShotTemperature >> p.asShotTint;

    lens::Distortion &d = p.distortion;
    s >> d.model >> d.k1 >> d.k2 >> d.k3 >> d.k4;
    s >> d.radius >> d.scale;
    // A float takes 8 bytes here because QDataStream writes floating-point values in double
    // precision by default. getCount runs before assign, so an impossible count throws before any
    // memory is taken.
    d.samples.assign(getCount(s, kMaxRadialSamples, 8), 0.0f);
    for (float &v : d.samples)
        s >> v;
    s >> d.sampleStep;
    // 48 is six values of 8 bytes; a field added to the plane loop needs a larger number here.
    d.planes.assign(getCount(s, kMaxWarpPlanes, 48), {});
    for (lens::WarpPlane &plane : d.planes)
        s >> plane.kr0 >> plane.kr1 >> plane.kr2 >> plane.kr3 >> plane.kt0 >> plane.kt1;
    s >> d.centreX >> d.centreY;
    get(s, d.source);

    lens::Vignetting &v = p.vignetting;
    s >> v.found >> v.k1 >> v.k2 >> v.k3 >> v.radiusScale;
    get(s, v.description);

    lens::LateralCa &ca = p.lateralCa;
    s >> ca.red.a >> ca.red.b >> ca.blue.a >> ca.blue.b;
    // Read as 32-bit locals to match the writer's casts, then converted to the record's own type.
    qint32 redEdges = 0, blueEdges = 0;
    s >> redEdges >> blueEdges;
    ca.redEdges = redEdges;
    ca.blueEdges = blueEdges;
    s >> ca.measured;

    s >> p.noise[0].slope >> p.noise[0].offset >> p.noise[1].slope >> p.noise[1].offset >> p.aiDenoised;
    for (Matrix3 &matrix : m.dualIlluminant.matrix)
        getRows(s, matrix);
    getAll(s, m.dualIlluminant.temperature);
    // QDataStream keeps its first error until it is reset, so this one test covers every read
    // above. Bytes left over after the last field are not noticed.
    return s.status() == QDataStream::Ok;
}
