#pragma once
// Runs Highway's dynamically dispatched code as a processor whose widest
// vectors are one target's would, for as long as a VectorTarget lives; then
// as before. Tests loop
// over hwy::SupportedAndGeneratedTargets() with it, so that a machine with
// AVX-512 also checks the AVX2 and 128-bit code a machine without it runs.

#include <hwy/targets.h>

#include <cstdint>

class VectorTarget {
public:
    explicit VectorTarget(std::int64_t target) : previous(hwy::SupportedTargets())
    {
        hwy::SetSupportedTargetsForTest(target);
    }
    ~VectorTarget() { hwy::SetSupportedTargetsForTest(previous); }
    VectorTarget(const VectorTarget &) = delete;
    VectorTarget &operator=(const VectorTarget &) = delete;

private:
    std::int64_t previous;
};
