#pragma once
// Scratch files for fuzz entry points whose readers take a path: one private
// folder per process, made on first use and removed at exit, each input
// written over the last.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzscratch {

// A private folder of this process under TMPDIR (or /tmp). Its name is never
// destroyed, so the removal at exit can still read it.
inline const std::string &folder()
{
    static const std::string *const made = [] {
        const char *tmp = std::getenv("TMPDIR");
        auto *pattern = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/halvex-fuzz-XXXXXX");
        if (!mkdtemp(pattern->data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return pattern;
    }();
    return *made;
}

// Writes the bytes to name inside the folder (or a subfolder of it that
// already exists) and returns the file's path.
inline std::string write(const std::string &name, const uint8_t *data, size_t size)
{
    const std::string path = folder() + "/" + name;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

} // namespace fuzzscratch
