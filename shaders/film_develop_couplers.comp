#version 440
// Develops the negative again with the coupler inhibition taken off the
// log exposure, on the fine curves (4081 samples per channel). Where the
// edge-scale table is in use or part of the diffusion is kept, the
// correction is pulled back towards the undiffused local amounts.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D logE;
layout(binding = 1) uniform sampler2D correction;
#ifdef HALVEX_RGBA16F
layout(binding = 2, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 2, rgba32f) uniform writeonly image2D dst;
#endif
layout(binding = 3) uniform sampler2D local;
layout(std430, binding = 4) readonly buffer Curves0 {
    float fine[];
};
layout(std140, binding = 5) uniform DevelopUniforms {
    vec4 axis;        // first log exposure, step, edge scale in use, diffusion kept
    vec4 gammaFactor; // per-channel gamma on log exposure
    vec4 densityMax;
    vec4 couplers;    // amount, positive stock
} develop;
layout(std430, binding = 6) readonly buffer EdgeScale {
    float edge[];
};

const int samples = 4081;

// Tables shorter than 4081 samples are read as far as they go.
float position(float x, int c, int n)
{
    return clamp((x * develop.gammaFactor[c] - develop.axis.x) / (develop.axis.y / 16.0), 0.0, float(n - 1));
}

float fineCurve(float x, int c)
{
    int n = max(1, min(samples, fine.length() / 3));
    float pos = position(x, c, n);
    int i0 = int(floor(pos));
    int i1 = min(i0 + 1, n - 1);
    return mix(fine[3 * i0 + c], fine[3 * i1 + c], pos - float(i0));
}

float edgeScale(float x, int c)
{
    int n = max(1, min(samples, edge.length() / 3));
    float pos = position(x, c, n);
    int i0 = int(floor(pos));
    int i1 = min(i0 + 1, n - 1);
    return mix(edge[3 * i0 + c], edge[3 * i1 + c], pos - float(i0));
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 x = texelFetch(logE, p, 0).rgb;
    vec3 corr = texelFetch(correction, p, 0).rgb;
    bool edgeOn = develop.axis.z > 0.5;
    vec3 loc = vec3(0.0);
    if (edgeOn || develop.axis.w < 0.999)
        loc = texelFetch(local, p, 0).rgb;
    vec3 density;
    for (int c = 0; c < 3; ++c) {
        float k = corr[c];
        if (edgeOn || develop.axis.w < 0.999) {
            float keep = develop.axis.w;
            if (edgeOn)
                keep *= edgeScale(x[c], c);
            k = loc[c] + keep * (k - loc[c]);
        }
        density[c] = fineCurve(x[c] - k, c);
    }
    imageStore(dst, p, vec4(density, 1.0));
}
