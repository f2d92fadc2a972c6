#version 440
// Malvar-He-Cutler gradient-corrected linear demosaic of a 2 x 2 pattern.
// Reads past the border mirror without repeating the edge (-1 reads 1), then
// clamp, so that even a tiny mosaic never reads outside.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D mosaic;
layout(binding = 1, rgba32f) writeonly uniform image2D dst;
layout(std140, binding = 2) uniform Pattern {
    ivec4 cfa;
} pattern;

ivec2 size;

int mirror(int i, int n)
{
    if (i < 0)
        i = -i;
    if (i >= n)
        i = 2 * n - 2 - i;
    return clamp(i, 0, n - 1);
}

float at(ivec2 p, int dx, int dy)
{
    return texelFetch(mosaic, ivec2(mirror(p.x + dx, size.x), mirror(p.y + dy, size.y)), 0).x;
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    size = textureSize(mosaic, 0);
    int colour = pattern.cfa[(p.y & 1) * 2 + (p.x & 1)];
    float v = at(p, 0, 0);
    float n = at(p, 0, -1), s = at(p, 0, 1), e = at(p, 1, 0), w = at(p, -1, 0);
    float nn = at(p, 0, -2), ss = at(p, 0, 2), ee = at(p, 2, 0), ww = at(p, -2, 0);
    float d = at(p, 1, -1) + at(p, -1, -1) + at(p, 1, 1) + at(p, -1, 1);
    vec3 rgb;
    if (colour == 1) {
        float row = (5.0 * v + 4.0 * (e + w) - d - (ee + ww) + 0.5 * (nn + ss)) / 8.0;
        float column = (5.0 * v + 4.0 * (n + s) - d - (nn + ss) + 0.5 * (ee + ww)) / 8.0;
        int rowNeighbour = pattern.cfa[(p.y & 1) * 2 + ((p.x & 1) ^ 1)];
        rgb = rowNeighbour == 0 ? vec3(row, v, column) : vec3(column, v, row);
    } else {
        float g = (4.0 * v + 2.0 * (n + s + e + w) - (nn + ss + ee + ww)) / 8.0;
        float other = (6.0 * v + 2.0 * d - 1.5 * (nn + ss + ee + ww)) / 8.0;
        rgb = colour == 0 ? vec3(v, g, other) : vec3(other, g, v);
    }
    imageStore(dst, p, vec4(rgb, 1.0));
}
