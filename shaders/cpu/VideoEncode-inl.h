// The display encoding of the video export kernels (motion_luma,
// motion_chroma), per Highway target: light clamped to 0..1, then the sRGB
// curve or a power of 1 / gamma. Included once per target from a body that
// uses foreach_target.
#if defined(HALVEX_VIDEO_ENCODE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HALVEX_VIDEO_ENCODE_INL_H_
#undef HALVEX_VIDEO_ENCODE_INL_H_
#else
#define HALVEX_VIDEO_ENCODE_INL_H_
#endif

#include "shaders/cpu/SimdMath-inl.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace compute::simd::HWY_NAMESPACE {

template <class D> class VideoEncoder {
public:
    using V = hn::Vec<D>;

    VideoEncoder(D d, bool srgb, float inverseGamma)
        : d_(d), srgb_(srgb), identity_(inverseGamma == 1.0f), power_(hn::Set(d, inverseGamma))
    {
    }

    HWY_INLINE V operator()(V c) const
    {
        c = Clamp01(d_, c);
        if (srgb_)
            return hn::IfThenElse(hn::Le(c, knee_), hn::Mul(slope_, c),
                                  hn::Sub(hn::Mul(scale_, Pow(d_, c, srgbPower_)), offset_));
        return identity_ ? c : Pow(d_, c, power_);
    }

private:
    D d_;
    bool srgb_, identity_;
    V power_;
    V knee_ = hn::Set(d_, 0.0031308f), slope_ = hn::Set(d_, 12.92f);
    V scale_ = hn::Set(d_, 1.055f), offset_ = hn::Set(d_, 0.055f);
    V srgbPower_ = hn::Set(d_, 1.0f / 2.4f);
};

} // namespace compute::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
