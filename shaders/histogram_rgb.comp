#version 440
// RGB histograms of the encoded picture: 256 bins per channel, red then
// green then blue. Each work group counts in shared memory and adds its
// non-zero counters to the global bins once. Uniform block Encode (64 bytes):
// modes (x encoding: 2 gamma 1.8, else sRGB; y 1 to count only pixels inside
// the shape), columns and offsetSize (the shape), shaped (not read).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(std430, binding = 1) buffer Bins {
    uint bins[768];
};
layout(std140, binding = 2) uniform Encode {
    ivec4 modes;
    vec4 columns;
    vec4 offsetSize;
    ivec4 shaped;
} encoding;

shared uint counters[768];

vec3 encode(vec3 v)
{
    if (encoding.modes.x == 2)
        return pow(v, vec3(0.55531454));
    return mix(1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, 12.92 * v, lessThanEqual(v, vec3(0.0031308)));
}

void main()
{
    uint local = gl_LocalInvocationIndex;
    for (uint i = local; i < 768u; i += 256u)
        counters[i] = 0u;
    barrier();

    // Invocations outside the picture count nothing but still meet the barriers.
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    bool counted = all(lessThan(g, textureSize(src, 0)));
    if (counted && encoding.modes.y == 1) {
        vec2 o = vec2(g) + 0.5;
        vec2 s = encoding.columns.xy * o.x + encoding.columns.zw * o.y + encoding.offsetSize.xy;
        counted = min(min(s.x, s.y), min(encoding.offsetSize.z - s.x, encoding.offsetSize.w - s.y)) >= 0.0;
    }
    if (counted) {
        vec3 e = clamp(encode(max(texelFetch(src, g, 0).rgb, vec3(0.0))), 0.0, 1.0);
        uvec3 b = uvec3(floor(e * 255.0 + 0.5));
        atomicAdd(counters[b.r], 1u);
        atomicAdd(counters[256u + b.g], 1u);
        atomicAdd(counters[512u + b.b], 1u);
    }
    barrier();

    for (uint i = local; i < 768u; i += 256u) {
        if (counters[i] != 0u)
            atomicAdd(bins[i], counters[i]);
    }
}
