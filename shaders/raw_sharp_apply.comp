#version 440
// Applies the deconvolved luminance as a gain on the colour, limited to the
// local range and held back where the signal does not stand above the noise.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1) uniform sampler2D observed;
layout(binding = 2) uniform sampler2D luminance;
layout(binding = 3) uniform sampler2D estimate;
layout(binding = 4) uniform sampler2D mean;
layout(binding = 5) uniform sampler2D energy;
layout(binding = 6, rgba32f) writeonly uniform image2D dst;
layout(std140, binding = 7) uniform Noise {
    vec4 noise;
} model;

float variance(float y) { return max(1e-12, model.noise.x * max(y, 0.0) + model.noise.y); }

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    ivec2 last = textureSize(src, 0) - 1;
    vec3 rgb = texelFetch(src, p, 0).rgb;
    float level0 = texelFetch(mean, p, 0).x;
    bool sharpen = level0 > 0.0;
    for (int dy = -2; dy <= 2 && sharpen; ++dy)
        for (int dx = -2; dx <= 2 && sharpen; ++dx)
            sharpen = texelFetch(luminance, clamp(p + ivec2(dx, dy), ivec2(0), last), 0).x > 1e-6;
    if (sharpen) {
        float o = texelFetch(observed, p, 0).x;
        float lo = 3.0e38;
        float hi = -3.0e38;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                float v = texelFetch(observed, clamp(p + ivec2(dx, dy), ivec2(0), last), 0).x;
                lo = min(lo, v);
                hi = max(hi, v);
            }
        }
        float sharpened = clamp(clamp(texelFetch(estimate, p, 0).x, lo, hi), 0.5 * o, 2.0 * o);
        float snr = sqrt(texelFetch(energy, p, 0).x / (variance(level0) * 8.0 / 9.0));
        float m = clamp((snr - 3.0) / 3.0, 0.0, 1.0);
        rgb = rgb * (1.0 + m * m * (3.0 - 2.0 * m) * (sharpened / o - 1.0));
    }
    imageStore(dst, p, vec4(rgb, 1.0));
}
