#version 440
// One layer of grain noise in density: a normal value per pixel and channel
// from a stateless hash of the pixel's place in the whole picture, scaled by
// the granularity the stock shows at the pixel's density.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D clean;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif

layout(std140, binding = 2) uniform GrainLayer {
    vec4 tableTop; // density of the last table sample, per channel
    vec4 scale;    // pixel pitch squared, grain scale squared, amount, tone
    uvec4 ids;     // seed, monochrome, layer, samples
    uvec4 origin;  // pixel origin, positive stock, 0
} layer;

layout(std430, binding = 3) readonly buffer Selwyn {
    float s[];
} selwyn;

uint hashCombine(uint a, uint b)
{
    uint h = a * 2654435769u + b + 2246822507u;
    h ^= h >> 16;
    h *= 2146121005u;
    h ^= h >> 15;
    h *= 2221713035u;
    h ^= h >> 16;
    return h;
}

float uniformOf(inout uint state)
{
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) * (1.0 / 16777216.0);
}

float normalOf(uint state)
{
    float u1 = max(uniformOf(state), 0.0000001);
    float u2 = uniformOf(state);
    return sqrt(-2.0 * log(u1)) * cos(6.283185307179586 * u2);
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 d = texelFetch(clean, p, 0).rgb;
    int samples = int(layer.ids.w);
    uint l = layer.ids.z;
    uint pixelHash = hashCombine(uint(p.x) + layer.origin.x, uint(p.y) + layer.origin.y);

    vec3 position = clamp(max(d, vec3(0.0)) / max(layer.tableTop.xyz, vec3(0.0001)), vec3(0.0), vec3(1.0));
    float byTone = 1.0;
    if (layer.scale.w != 0.0) {
        float t = (position.x + position.y + position.z) / 3.0;
        float dark = layer.origin.z != 0u ? (t - 0.3) / 0.15 : (0.36 - t) / 0.12;
        byTone = exp2(layer.scale.w * clamp(dark, -1.0, 1.0));
    }
    vec3 result;
    float first = 0.0;
    for (int c = 0; c < 3; ++c) {
        float x = position[c] * float(samples - 1);
        int i = min(int(floor(x)), samples - 2);
        uint at = (uint(c * samples + i) * 3u) + l;
        float s = mix(selwyn.s[at], selwyn.s[at + 3u], x - float(i));
        float sigma = sqrt(max(s, 0.0) * layer.scale.y / layer.scale.x) * layer.scale.z;
        if (layer.scale.w != 0.0)
            sigma *= byTone;
        float value;
        if (c == 0 || layer.ids.y == 0u) {
            uint state = hashCombine(pixelHash, layer.ids.x + uint(c) * 7919u + l * 104729u);
            value = normalOf(state);
            if (c == 0)
                first = value;
        } else {
            value = first;
        }
        result[c] = value * sigma;
    }
    imageStore(dst, p, vec4(result, 1.0));
}
