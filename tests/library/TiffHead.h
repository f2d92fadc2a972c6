#pragma once
// Hand-built TIFF heads for the EXIF readers: directories of entries whose
// values the test places itself, in either byte order.

#include <QByteArray>
#include <QtEndian>

#include <cstring>
#include <vector>

class TiffHead {
public:
    struct Entry {
        quint16 tag;
        quint16 type;
        quint32 count;
        quint32 value; // inline value or offset from the TIFF start
    };

    explicit TiffHead(bool little) : little_(little)
    {
        bytes_ = little ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
        bytes_.append(QByteArray(4, '\0'));
    }

    // Appends raw bytes; returns their offset.
    quint32 data(const QByteArray &bytes)
    {
        const quint32 at = quint32(bytes_.size());
        bytes_.append(bytes);
        return at;
    }
    quint32 rationals(std::vector<std::pair<quint32, quint32>> values)
    {
        QByteArray b;
        for (auto [n, d] : values)
            b += u32(n) + u32(d);
        return data(b);
    }
    // Appends a directory; returns its offset.
    quint32 directory(const std::vector<Entry> &entries, int declaredCount = -1)
    {
        QByteArray b = u16(quint16(declaredCount < 0 ? entries.size() : declaredCount));
        for (const Entry &e : entries) {
            b += u16(e.tag) + u16(e.type) + u32(e.count);
            // Inline SHORT values sit in the first two bytes of the field.
            b += e.type == 3 && e.count == 1 ? u16(quint16(e.value)) + QByteArray(2, '\0') : u32(e.value);
        }
        b += u32(0);
        return data(b);
    }
    void setIfd0(quint32 at)
    {
        const QByteArray offset = u32(at);
        std::memcpy(bytes_.data() + 4, offset.constData(), 4);
    }
    QByteArray bytes() const { return bytes_; }
    // As a JPEG: SOI, an APP1 "Exif\0\0" segment holding the TIFF data.
    QByteArray jpeg(int padding = 0) const
    {
        QByteArray out("\xFF\xD8", 2);
        if (padding)
            out += QByteArray("\xFF\xE2", 2) + QByteArray(padding, 'p');
        return out + QByteArray("\xFF\xE1\0\0Exif\0\0", 10) + bytes_;
    }

    QByteArray u16(quint16 v) const
    {
        QByteArray b(2, '\0');
        little_ ? qToLittleEndian(v, b.data()) : qToBigEndian(v, b.data());
        return b;
    }
    QByteArray u32(quint32 v) const
    {
        QByteArray b(4, '\0');
        little_ ? qToLittleEndian(v, b.data()) : qToBigEndian(v, b.data());
        return b;
    }

private:
    bool little_;
    QByteArray bytes_;
};
