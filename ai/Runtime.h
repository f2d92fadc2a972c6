#pragma once
// Loading the AI runtime library from the program's folder, the one runtime
// environment of the process, and the folder below which models are read.

#include <mutex>
#include <string>

namespace Ort {
struct Env;
}

namespace aitools {

// Guards the loaded library and its environment. Always taken after aiMutex.
extern std::mutex runtimeMutex;

// The file name of the runtime library beside the executable.
inline constexpr const char *runtimeLibraryName = "libonnxruntime.so.1";

// Makes sure the runtime is loaded from the executable's folder. Thread-safe;
// on failure writes a one-line reason into error (when not null).
bool loadRuntime(std::string *error);

// The one-time load behind loadRuntime, of the library at path.
bool openRuntimeLibrary(const std::string &path, std::string *error);

bool runtimeLoaded();

// The environment every session is created in; valid once runtimeLoaded().
Ort::Env &runtimeEnvironment();

// The folder below which model paths are resolved. Changing it empties the
// session cache. Takes aiMutex.
void setModelsFolder(const std::string &folder);
// The folder as set; the caller holds aiMutex.
const std::string &activeModelsFolder();

} // namespace aitools
