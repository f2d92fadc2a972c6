#include "shaders/cpu/RowPow.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/cpu/RowPow.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "shaders/cpu/SimdMath-inl.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace compute::rowpow::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

void powRowImpl(float *values, std::size_t count, float exponent)
{
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto y = hn::Set(d, exponent);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(sm::Pow(d, sm::Positive(d, hn::LoadU(d, values + i)), y), d, values + i);
    if (i < count) {
        HWY_ALIGN float tail[hn::MaxLanes(d)] = {};
        const std::size_t left = count - i;
        for (std::size_t k = 0; k < left; ++k)
            tail[k] = values[i + k];
        hn::Store(sm::Pow(d, sm::Positive(d, hn::Load(d, tail)), y), d, tail);
        for (std::size_t k = 0; k < left; ++k)
            values[i + k] = tail[k];
    }
}

} // namespace compute::rowpow::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute {
namespace rowpow {
HWY_EXPORT(powRowImpl);
} // namespace rowpow

void powRow(float *values, std::size_t count, float exponent)
{
    HWY_DYNAMIC_DISPATCH(rowpow::powRowImpl)(values, count, exponent);
}
} // namespace compute
#endif
