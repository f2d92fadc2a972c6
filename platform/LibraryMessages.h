#pragma once
// The warnings libjpeg and libtiff print while they read a file name that
// file. Both libraries print on their own (libjpeg for LibRaw's and
// rawspeed's lossy DNG tiles, libtiff for Qt's TIFF reader, which gives it
// no file name), so a batch could not tell which picture a line concerns.
// A reader names the file it reads for the lines printed on its thread.

#include <string>

namespace librarymessages {

// While alive, the libraries' lines printed on this thread begin with path.
class ReadingFile {
public:
    explicit ReadingFile(std::string path);
    ~ReadingFile();
    ReadingFile(const ReadingFile &) = delete;
    ReadingFile &operator=(const ReadingFile &) = delete;

private:
    std::string path_;
    const std::string *outer_;
};

// The file this thread reads, or null.
const std::string *fileBeingRead();

// Prints one line of a library: "<file>: <text>", or "<library>: <text>"
// when no file is named on this thread.
void printLine(const char *library, const char *text);

} // namespace librarymessages
