#pragma once
// The options of the enhanced raw noise remover, each 0..1 but the pass switch.

namespace rawdenoise {

struct Enhanced {
    float strength = 0.5f;
    float detail = 0.6f;
    float sharpness = 0.4f;
    float color = 0.25f;
    float grain = 0;
    float shadows = 0;
    bool twoPass = false;

    bool operator==(const Enhanced &) const = default;
};

} // namespace rawdenoise
