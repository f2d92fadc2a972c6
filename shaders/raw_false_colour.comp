#version 440
// False colour removal: the centre's green plus the median colour differences
// of its 3 x 3 neighbourhood; differences that are not finite count as 0.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba32f) writeonly uniform image2D dst;

float finite(float v) { return isnan(v) || isinf(v) ? 0.0 : v; }

void order(inout float a, inout float b)
{
    float low = min(a, b);
    b = max(a, b);
    a = low;
}

// Median of nine by the 19-exchange network.
float median9(float p[9])
{
    order(p[1], p[2]); order(p[4], p[5]); order(p[7], p[8]);
    order(p[0], p[1]); order(p[3], p[4]); order(p[6], p[7]);
    order(p[1], p[2]); order(p[4], p[5]); order(p[7], p[8]);
    order(p[0], p[3]); order(p[5], p[8]); order(p[4], p[7]);
    order(p[3], p[6]); order(p[1], p[4]); order(p[2], p[5]);
    order(p[4], p[7]); order(p[4], p[2]); order(p[6], p[4]);
    order(p[4], p[2]);
    return p[4];
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(dst);
    if (any(greaterThanEqual(p, size)))
        return;
    ivec2 last = textureSize(src, 0) - 1;
    float rg[9];
    float bg[9];
    int i = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            vec3 c = texelFetch(src, clamp(p + ivec2(dx, dy), ivec2(0), last), 0).rgb;
            rg[i] = finite(c.r - c.g);
            bg[i] = finite(c.b - c.g);
            ++i;
        }
    }
    float g = texelFetch(src, p, 0).g;
    imageStore(dst, p, vec4(g + median9(rg), g, g + median9(bg), 1.0));
}
