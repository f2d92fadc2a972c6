#version 440
// Dead and negative pixels: a pixel whose luminance is not above 0 (NaN
// included) takes the upper median of its eight neighbours, channel by
// channel, when their median luminance stands clearly above the noise.
// Neighbour values that are not finite count as 0, so the network orders.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba32f) writeonly uniform image2D dst;
layout(std140, binding = 2) uniform Noise {
    vec4 noise;
} model;

float luminance(vec3 c) { return 0.2627 * c.r + 0.678 * c.g + 0.0593 * c.b; }

float finite(float v) { return isnan(v) || isinf(v) ? 0.0 : v; }

float variance(float y) { return max(1e-12, model.noise.x * max(y, 0.0) + model.noise.y); }

void order(inout float a, inout float b)
{
    float low = min(a, b);
    b = max(a, b);
    a = low;
}

// Fifth smallest of eight, by the 19-exchange sorting network.
float upperMedian8(float v[8])
{
    order(v[0], v[2]); order(v[1], v[3]); order(v[4], v[6]); order(v[5], v[7]);
    order(v[0], v[4]); order(v[1], v[5]); order(v[2], v[6]); order(v[3], v[7]);
    order(v[0], v[1]); order(v[2], v[3]); order(v[4], v[5]); order(v[6], v[7]);
    order(v[2], v[4]); order(v[3], v[5]);
    order(v[1], v[4]); order(v[3], v[6]);
    order(v[1], v[2]); order(v[3], v[4]); order(v[5], v[6]);
    return v[4];
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 c = texelFetch(src, p, 0).rgb;
    if (!(luminance(c) > 0.0)) {
        ivec2 last = textureSize(src, 0) - 1;
        float ys[8];
        float rs[8];
        float gs[8];
        float bs[8];
        int i = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0)
                    continue;
                vec3 n = texelFetch(src, clamp(p + ivec2(dx, dy), ivec2(0), last), 0).rgb;
                ys[i] = finite(luminance(n));
                rs[i] = finite(n.r);
                gs[i] = finite(n.g);
                bs[i] = finite(n.b);
                ++i;
            }
        }
        float med = upperMedian8(ys);
        if (med > 4.0 * sqrt(variance(med)))
            c = vec3(upperMedian8(rs), upperMedian8(gs), upperMedian8(bs));
    }
    imageStore(dst, p, vec4(c, 1.0));
}
