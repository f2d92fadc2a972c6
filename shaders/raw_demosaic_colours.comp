#version 440
// Red and blue of any colour filter pattern: green plus the inverse-distance
// weighted colour difference of the sites of that colour in the 5 x 5 window.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D mosaic;
layout(binding = 1) uniform sampler2D green;
layout(binding = 2, rgba32f) writeonly uniform image2D dst;
layout(std140, binding = 3) uniform Pattern {
    ivec4 cfa[9];
    ivec4 size;
} pattern;

int colourAt(ivec2 p)
{
    int period = max(pattern.size.x, 1);
    int x = ((p.x % period) + period) % period;
    int y = ((p.y % period) + period) % period;
    int i = y * 6 + x;
    return pattern.cfa[i >> 2][i & 3];
}

float channel(ivec2 p, ivec2 size, int c, float g)
{
    if (colourAt(p) == c)
        return texelFetch(mosaic, p, 0).x;
    float sum = 0.0;
    float weights = 0.0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            ivec2 q = p + ivec2(dx, dy);
            if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size)) || colourAt(q) != c)
                continue;
            float w = 1.0 / float(dx * dx + dy * dy);
            sum += w * (texelFetch(mosaic, q, 0).x - texelFetch(green, q, 0).x);
            weights += w;
        }
    }
    return g + (weights > 0.0 ? sum / weights : 0.0);
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    ivec2 size = textureSize(mosaic, 0);
    float g = texelFetch(green, p, 0).x;
    imageStore(dst, p, vec4(channel(p, size, 0, g), g, channel(p, size, 2, g), 1.0));
}
