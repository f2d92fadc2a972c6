#version 440
// Green plane of any colour filter pattern: green sites keep their value,
// others take the weighted mean of their green neighbours (edges 2, corners 1).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D mosaic;
layout(binding = 1, r32f) writeonly uniform image2D green;
layout(std140, binding = 2) uniform Pattern {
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

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(green))))
        return;
    ivec2 size = textureSize(mosaic, 0);
    float value = 0.0;
    if (colourAt(p) == 1) {
        value = texelFetch(mosaic, p, 0).x;
    } else {
        float sum = 0.0;
        float weights = 0.0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0)
                    continue;
                ivec2 q = p + ivec2(dx, dy);
                if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size)) || colourAt(q) != 1)
                    continue;
                float w = (dx == 0 || dy == 0) ? 2.0 : 1.0;
                sum += w * texelFetch(mosaic, q, 0).x;
                weights += w;
            }
        }
        value = weights > 0.0 ? sum / weights : 0.0;
    }
    imageStore(green, p, vec4(value, 0.0, 0.0, 1.0));
}
