#include "ai/Runtime.h"

#include "ai/ErrorOut.h"
#include "ai/OrtApi.h"
#include "ai/Session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace aitools {

std::mutex runtimeMutex;

namespace {

// Never destroyed: the environment must outlive every cached session, whose
// own static destructor may run at any point of the exit, and the library is
// never unloaded once it served.
struct RuntimeState {
    void *module = nullptr;
    const OrtApi *api = nullptr;
    std::unique_ptr<Ort::Env> environment;
    const OrtApi *loaded = nullptr;
};

RuntimeState &state()
{
    static RuntimeState *const runtime = new RuntimeState;
    return *runtime;
}

OrtLoggingLevel loggingLevel()
{
    const char *value = std::getenv("HALVEX_AI_LOG");
    if (value && std::strcmp(value, "verbose") == 0)
        return ORT_LOGGING_LEVEL_VERBOSE;
    if (value && std::strcmp(value, "warning") == 0)
        return ORT_LOGGING_LEVEL_WARNING;
    return ORT_LOGGING_LEVEL_ERROR;
}

std::string executableFolder()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return ".";
    const std::string path(buffer, size_t(length));
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(0, cut);
}

} // namespace

bool runtimeLoaded()
{
    std::lock_guard lock(runtimeMutex);
    return state().loaded != nullptr;
}

Ort::Env &runtimeEnvironment()
{
    return *state().environment;
}

bool loadRuntime(std::string *error)
{
    if (runtimeLoaded())
        return true;
    return openRuntimeLibrary(executableFolder() + "/" + runtimeLibraryName, error);
}

bool openRuntimeLibrary(const std::string &path, std::string *error)
{
    std::lock_guard lock(runtimeMutex);
    RuntimeState &runtime = state();
    if (runtime.loaded)
        return true;
    if (!runtime.module) {
        runtime.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!runtime.module) {
            const char *reason = dlerror();
            setError(error, std::string(runtimeLibraryName) + " could not be loaded (error " +
                                (reason ? reason : "unknown") + ")");
            return false;
        }
    }
    using GetApiBase = const OrtApiBase *(*)();
    const auto getApiBase = reinterpret_cast<GetApiBase>(dlsym(runtime.module, "OrtGetApiBase"));
    const OrtApiBase *base = getApiBase ? getApiBase() : nullptr;
    const OrtApi *api = base ? base->GetApi(apiVersion) : nullptr;
    if (!api) {
        setError(error, std::string(runtimeLibraryName) + " is not the version Halvex was built for");
        dlclose(runtime.module);
        runtime.module = nullptr;
        return false;
    }
    try {
        runtime.api = api;
        Ort::InitApi(api);
        auto environment = std::make_unique<Ort::Env>(loggingLevel(), "halvex");
        runtime.environment = std::move(environment);
        runtime.loaded = api;
        return true;
    } catch (const Ort::Exception &e) {
        setError(error, e.what());
        return false;
    }
}

} // namespace aitools
