#include "platform/LibraryMessages.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include <dlfcn.h>
// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace librarymessages {

namespace {

thread_local const std::string *current = nullptr;

// libtiff's handler type and setters, looked up at run time: only Qt's TIFF
// reader uses libtiff, through a plugin, and it gives the library the name
// "foo" for every file.
using TiffHandler = void (*)(const char *module, const char *format, va_list arguments);
using TiffSetHandler = TiffHandler (*)(TiffHandler);

void printTiff(const char *format, va_list arguments)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    printLine("TIFF", text);
}

void tiffWarning(const char *, const char *format, va_list arguments)
{
    printTiff(format, arguments);
}

void tiffError(const char *, const char *format, va_list arguments)
{
    printTiff(format, arguments);
}

void routeTiffMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The library Qt's TIFF plugin loads; held open for the process.
        void *tiff = ::dlopen("libtiff.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (!tiff)
            return;
        auto warnings = reinterpret_cast<TiffSetHandler>(::dlsym(tiff, "TIFFSetWarningHandler"));
        auto errors = reinterpret_cast<TiffSetHandler>(::dlsym(tiff, "TIFFSetErrorHandler"));
        if (warnings)
            warnings(tiffWarning);
        if (errors)
            errors(tiffError);
    });
}

void jpegLine(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    printLine("JPEG", text);
}

} // namespace

ReadingFile::ReadingFile(std::string path) : path_(std::move(path)), outer_(current)
{
    routeTiffMessages();
    current = &path_;
}

ReadingFile::~ReadingFile()
{
    current = outer_;
}

const std::string *fileBeingRead()
{
    return current;
}

void printLine(const char *library, const char *text)
{
    if (current)
        std::fprintf(stderr, "%s: %s\n", current->c_str(), text);
    else
        std::fprintf(stderr, "%s: %s\n", library, text);
}

} // namespace librarymessages

// Every error manager of libjpeg in this process is made here: LibRaw's and
// rawspeed's leave libjpeg's own printer in place, which names no file. This
// definition comes before the library's, which does the rest.
extern "C" struct jpeg_error_mgr *jpeg_std_error(struct jpeg_error_mgr *err)
{
    using Std = struct jpeg_error_mgr *(*)(struct jpeg_error_mgr *);
    static const Std library = reinterpret_cast<Std>(::dlsym(RTLD_NEXT, "jpeg_std_error"));
    if (!library)
        return err; // cannot happen while libjpeg is linked: its users called us
    library(err);
    err->output_message = librarymessages::jpegLine;
    return err;
}
