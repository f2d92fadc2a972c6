// libFuzzer target: the model rewrite's protobuf reader and writer on
// arbitrary bytes. Built with clang by bench/ai.cmake only.

#include "ai/OnnxRewrite.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view model(reinterpret_cast<const char *>(data), size);
    std::string out, error;
    const int replaced = aitools::rewriteModelBytes(model, out, &error);
    if (replaced < 0) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    // What the rewrite writes is again a model with a graph.
    std::string again;
    if (aitools::rewriteModelBytes(out, again, &error) < 0)
        __builtin_trap();
    return 0;
}
