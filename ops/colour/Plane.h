#pragma once
// A float buffer for the planes and band copies of the colour operations,
// left uninitialised, from the program's allocator for large buffers.

#include "platform/UnsetBuffer.h"

#include <cstddef>

class Plane {
public:
    Plane() = default;
    explicit Plane(std::size_t floats) : values_(floats) {}

    float *data() { return values_.data(); }
    const float *data() const { return values_.data(); }
    std::size_t size() const { return values_.size(); }
    float &operator[](std::size_t i) { return values_[i]; }
    const float &operator[](std::size_t i) const { return values_[i]; }
    // Makes room for at least `floats` values, keeping none of the old ones.
    void reserveUninitialised(std::size_t floats)
    {
        if (floats <= values_.size())
            return;
        values_ = unset::Buffer<float>(); // the old block goes before the new one comes
        values_ = unset::Buffer<float>(floats);
    }

private:
    unset::Buffer<float> values_;
};
