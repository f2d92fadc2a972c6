#pragma once
// Model sessions: one cached runtime session per model path, and the one run
// function through which every AI feature feeds float tensors to a model.

#include "ai/Tensor.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Ort {
struct Session;
}

namespace aitools {

// Serialises all AI work of the process; each feature holds it for its whole
// call. Also guards the session cache and the models folder.
extern std::mutex aiMutex;

using DimensionOverrides = std::vector<std::pair<std::string, int64_t>>;

class Session {
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const std::vector<TensorInfo> &inputs() const { return inputs_; }
    const std::vector<TensorInfo> &outputs() const { return outputs_; }
    bool usesGpu() const { return usesGpu_; }

private:
    friend std::unique_ptr<Session> createSession(const std::string &, bool, std::string *,
                                                  const DimensionOverrides &);
    friend std::vector<Tensor> run(Session &, const std::vector<Tensor> &);
    std::unique_ptr<Ort::Session> runtime_;
    std::vector<TensorInfo> inputs_;
    std::vector<TensorInfo> outputs_;
    bool usesGpu_ = false;
};

// The cached session of the model at relativePath (with "/" separators)
// below the models folder, opened on first use. The caller holds aiMutex;
// the pointer stays valid while it does. Null on failure, with a reason.
Session *session(const std::string &relativePath, std::string *error,
                 const DimensionOverrides &overrides = {}, bool gpu = false);

// Opens one session outside the cache.
std::unique_ptr<Session> createSession(const std::string &fullPath, bool gpu, std::string *error,
                                       const DimensionOverrides &overrides = {});

// Runs the model once; throws std::runtime_error on failure.
std::vector<Tensor> run(Session &session, const std::vector<Tensor> &inputs);

// Empties the session cache; the caller holds aiMutex.
void clearSessionCache();

} // namespace aitools
