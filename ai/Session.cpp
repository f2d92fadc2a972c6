#include "ai/Session.h"

#include "ai/ErrorOut.h"
#include "ai/ModelCatalog.h"
#include "ai/OrtApi.h"
#include "ai/Runtime.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace aitools {

std::mutex aiMutex;

namespace {

std::map<std::string, std::unique_ptr<Session>> &sessionCache()
{
    static std::map<std::string, std::unique_ptr<Session>> cache;
    return cache;
}

std::string &modelsFolderValue()
{
    static std::string folder;
    return folder;
}

GraphOptimizationLevel optimisationLevel()
{
    const char *value = std::getenv("HALVEX_AI_OPT");
    if (value && std::strcmp(value, "basic") == 0)
        return ORT_ENABLE_BASIC;
    if (value && std::strcmp(value, "none") == 0)
        return ORT_DISABLE_ALL;
    return ORT_ENABLE_ALL;
}

// One attempt at opening the runtime session. There is no GPU provider on
// this platform: a GPU attempt fails at once, silently, and the CPU follows.
std::unique_ptr<Ort::Session> tryOpenSession(const std::string &fullPath, bool gpu, std::string *error,
                                             const DimensionOverrides &overrides)
{
    if (gpu)
        return nullptr;
    try {
        Ort::SessionOptions options;
        options.SetGraphOptimizationLevel(optimisationLevel());
        for (const auto &[name, value] : overrides)
            Ort::ThrowOnError(Ort::GetApi().AddFreeDimensionOverrideByName(options, name.c_str(), value));
        if (const char *prefix = std::getenv("HALVEX_AI_PROFILE"))
            options.EnableProfiling(prefix);
        if (const char *disabled = std::getenv("HALVEX_AI_DISABLE"))
            options.AddConfigEntry("optimization.disable_specified_optimizers", disabled);
        return std::make_unique<Ort::Session>(runtimeEnvironment(), fullPath.c_str(), options);
    } catch (const Ort::Exception &e) {
        setError(error, e.what());
        return nullptr;
    }
}

std::vector<TensorInfo> readSessionIo(Ort::Session &session, bool inputs)
{
    std::vector<TensorInfo> result;
    Ort::AllocatorWithDefaultOptions allocator;
    const size_t count = inputs ? session.GetInputCount() : session.GetOutputCount();
    for (size_t i = 0; i < count; ++i) {
        TensorInfo info;
        info.name = inputs ? session.GetInputNameAllocated(i, allocator).get()
                           : session.GetOutputNameAllocated(i, allocator).get();
        const Ort::TypeInfo type = inputs ? session.GetInputTypeInfo(i) : session.GetOutputTypeInfo(i);
        if (type.GetONNXType() == ONNX_TYPE_TENSOR) {
            const auto tensor = type.GetTensorTypeAndShapeInfo();
            info.shape = tensor.GetShape();
            std::vector<const char *> names(info.shape.size(), nullptr);
            tensor.GetSymbolicDimensions(names.data(), names.size());
            for (const char *name : names)
                info.symbolicDims.emplace_back(name ? name : "");
            info.elementType = int(tensor.GetElementType());
        }
        result.push_back(std::move(info));
    }
    return result;
}

int64_t elementCount(const std::vector<int64_t> &shape)
{
    int64_t count = 1;
    for (const int64_t dimension : shape) {
        if (dimension < 0)
            throw std::runtime_error("a tensor has a negative dimension");
        count *= dimension;
    }
    return count;
}

} // namespace

Session::Session() = default;
Session::~Session() = default;

void setModelsFolder(const std::string &folder)
{
    std::lock_guard lock(aiMutex);
    if (modelsFolderValue() != folder)
        clearSessionCache();
    modelsFolderValue() = folder;
}

const std::string &activeModelsFolder()
{
    return modelsFolderValue();
}

void clearSessionCache()
{
    sessionCache().clear();
}

Session *session(const std::string &relativePath, std::string *error, const DimensionOverrides &overrides,
                 bool gpu)
{
    auto &cache = sessionCache();
    if (const auto found = cache.find(relativePath); found != cache.end())
        return found->second.get();
    if (!loadRuntime(error))
        return nullptr;
    const std::string fullPath = modelsFolderValue() + "/" + relativePath;
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(fullPath, ignored)) {
        setError(error, missingModelText(QString::fromStdString(relativePath),
                                         QString::fromStdString(modelsFolderValue()))
                            .toStdString());
        return nullptr;
    }
    const bool wantGpu = gpu && !std::getenv("HALVEX_AI_CPU");
    std::unique_ptr<Session> opened = createSession(fullPath, wantGpu, error, overrides);
    if (!opened)
        return nullptr;
    return cache.emplace(relativePath, std::move(opened)).first->second.get();
}

std::unique_ptr<Session> createSession(const std::string &fullPath, bool gpu, std::string *error,
                                       const DimensionOverrides &overrides)
{
    if (!runtimeLoaded()) {
        setError(error, "the AI runtime is not loaded");
        return nullptr;
    }
    auto result = std::make_unique<Session>();
    if (gpu) {
        result->runtime_ = tryOpenSession(fullPath, true, error, overrides);
        result->usesGpu_ = result->runtime_ != nullptr;
    }
    if (!result->runtime_)
        result->runtime_ = tryOpenSession(fullPath, false, error, overrides);
    if (!result->runtime_)
        return nullptr;
    try {
        result->inputs_ = readSessionIo(*result->runtime_, true);
        result->outputs_ = readSessionIo(*result->runtime_, false);
    } catch (const Ort::Exception &e) {
        setError(error, e.what());
        return nullptr;
    }
    return result;
}

std::vector<Tensor> run(Session &session, const std::vector<Tensor> &inputs)
{
    const auto &declared = session.inputs();
    if (inputs.size() != declared.size())
        throw std::runtime_error("the model takes " + std::to_string(declared.size()) + " inputs");
    try {
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        // The run owns its buffers: the caller's data is copied, converted to
        // the element type the model declares.
        std::vector<std::vector<float>> floats(inputs.size());
        std::vector<std::vector<int64_t>> integers(inputs.size());
        std::vector<std::vector<Ort::Float16_t>> halves(inputs.size());
        std::vector<Ort::Value> values;
        std::vector<const char *> inputNames;
        for (size_t k = 0; k < inputs.size(); ++k) {
            const Tensor &tensor = inputs[k];
            const int64_t count = elementCount(tensor.shape);
            if (count != int64_t(tensor.data.size()))
                throw std::runtime_error("input " + declared[k].name + " holds " +
                                         std::to_string(tensor.data.size()) + " values for a shape of " +
                                         std::to_string(count));
            const int64_t *shape = tensor.shape.data();
            const size_t rank = tensor.shape.size();
            if (declared[k].elementType == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64) {
                integers[k].reserve(tensor.data.size());
                for (const float v : tensor.data)
                    integers[k].push_back(floatToInt64(v));
                values.push_back(Ort::Value::CreateTensor<int64_t>(memory, integers[k].data(),
                                                                   integers[k].size(), shape, rank));
            } else if (declared[k].elementType == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16) {
                halves[k].reserve(tensor.data.size());
                for (const float v : tensor.data)
                    halves[k].push_back(Ort::Float16_t::FromBits(floatToHalf(v)));
                values.push_back(Ort::Value::CreateTensor<Ort::Float16_t>(memory, halves[k].data(),
                                                                          halves[k].size(), shape, rank));
            } else {
                floats[k] = tensor.data;
                values.push_back(
                    Ort::Value::CreateTensor<float>(memory, floats[k].data(), floats[k].size(), shape, rank));
            }
            inputNames.push_back(declared[k].name.c_str());
        }
        std::vector<const char *> outputNames;
        for (const TensorInfo &output : session.outputs())
            outputNames.push_back(output.name.c_str());
        auto results = session.runtime_->Run(Ort::RunOptions{nullptr}, inputNames.data(), values.data(),
                                             values.size(), outputNames.data(), outputNames.size());
        std::vector<Tensor> outputs;
        for (Ort::Value &value : results) {
            Tensor out;
            if (!value.IsTensor()) {
                outputs.push_back(std::move(out));
                continue;
            }
            const auto info = value.GetTensorTypeAndShapeInfo();
            out.shape = info.GetShape();
            const size_t count = info.GetElementCount();
            out.data.assign(count, 0.0f);
            switch (info.GetElementType()) {
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: {
                const float *data = value.GetTensorData<float>();
                std::copy(data, data + count, out.data.begin());
                break;
            }
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: {
                const int64_t *data = value.GetTensorData<int64_t>();
                for (size_t i = 0; i < count; ++i)
                    out.data[i] = float(data[i]);
                break;
            }
            case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: {
                const uint16_t *data = reinterpret_cast<const uint16_t *>(value.GetTensorRawData());
                for (size_t i = 0; i < count; ++i)
                    out.data[i] = halfToFloat(data[i]);
                break;
            }
            default:
                break;
            }
            outputs.push_back(std::move(out));
        }
        return outputs;
    } catch (const Ort::Exception &e) {
        throw std::runtime_error(e.what());
    }
}

} // namespace aitools
