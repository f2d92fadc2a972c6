#version 440
// Densities of the three layers from the stock's characteristic curves
// (256 samples per channel, channels interleaved).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D logE;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif
layout(std430, binding = 2) readonly buffer Curves {
    float curves[];
};
layout(std140, binding = 3) uniform DevelopUniforms {
    vec4 axis;        // first log exposure, step, edge scale in use, diffusion kept
    vec4 gammaFactor; // per-channel gamma on log exposure
    vec4 densityMax;
    vec4 couplers;    // amount, positive stock
} develop;

float curve(float x, int c)
{
    // A table shorter than the stock's 256 samples is read as far as it goes.
    int n = max(1, min(256, curves.length() / 3));
    float pos = clamp((x * develop.gammaFactor[c] - develop.axis.x) / develop.axis.y, 0.0, float(n - 1));
    int i0 = int(floor(pos));
    int i1 = min(i0 + 1, n - 1);
    return mix(curves[3 * i0 + c], curves[3 * i1 + c], pos - float(i0));
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 x = texelFetch(logE, p, 0).rgb;
    imageStore(dst, p, vec4(curve(x.r, 0), curve(x.g, 1), curve(x.b, 2), 1.0));
}
