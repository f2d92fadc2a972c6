#pragma once
// What a frame file holds, kept so that a start need not decode every frame
// and scan it for its window. An entry stays good while its file keeps its
// size and modification time. The build writes one beside the shipped
// frames; the user's frames have theirs in the cache folder.

#include <QRect>
#include <QSize>
#include <QString>

#include <map>
#include <optional>

struct FrameFileFacts {
    qint64 bytes = 0;
    qint64 modifiedMs = 0; // since the epoch, UTC
    QSize size;            // as read, orientation applied
    QRect window;          // empty: the file has no usable window

    bool operator==(const FrameFileFacts &) const = default;
};

// Entries by the frame file's absolute path.
class FrameWindowIndex {
public:
    // The file beside the shipped frames.
    static constexpr const char *kShippedName = "windows.json";

    // An unreadable or damaged file gives an empty index.
    static FrameWindowIndex read(const QString &path);
    // Written through a temporary file; false when it could not be written.
    bool write(const QString &path) const;

    // The facts of a file as it is now, when an entry still matches it.
    std::optional<FrameFileFacts> find(const QString &filePath) const;
    void put(const QString &filePath, const FrameFileFacts &facts);
    std::size_t size() const { return entries.size(); }

private:
    std::map<QString, FrameFileFacts> entries;
};

// A file's size and time as they are now, with no size or window yet.
FrameFileFacts currentFileFacts(const QString &filePath);

// Reads the file and finds its window (the slow way round).
FrameFileFacts scanFrameFile(const QString &filePath);

// The index of the user's frames in the cache folder.
QString frameWindowCachePath();
