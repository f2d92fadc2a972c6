#pragma once
// A float buffer for the planes and band copies of the colour operations,
// left uninitialised. Buffers of a few megabytes and more are aligned to 2 MiB
// and advised as huge pages: on a large picture, touching fresh 4 KiB pages
// one fault at a time costs more than the work done on them.

#include <cstddef>
#include <memory>

class Plane {
public:
    Plane() = default;
    explicit Plane(std::size_t floats);

    float *data() { return data_.get(); }
    const float *data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    float &operator[](std::size_t i) { return data_[i]; }
    const float &operator[](std::size_t i) const { return data_[i]; }
    // Makes room for at least `floats` values, keeping none of the old ones.
    void reserveUninitialised(std::size_t floats);

private:
    struct Free {
        void operator()(float *p) const;
    };
    std::unique_ptr<float[], Free> data_;
    std::size_t size_ = 0;
};
