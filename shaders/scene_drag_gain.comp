#version 440
// A tone drag: rewrites the picture from the base image, the per-pixel
// gain inputs in aux (x where the gain curve is read, y the gain ratio or -1
// for none) and a coarse grid of gain curves (slope, offset, lowest, highest
// per cell), read bilinearly between cell centres. Uniform block Drag
// (16 bytes): params (x drag amount, y grid width, z grid height).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D base;
layout(binding = 1) uniform sampler2D aux;
layout(binding = 2) uniform sampler2D grid;
#ifdef HALVEX_RGBA16F
layout(binding = 3, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 3, rgba32f) uniform writeonly image2D dst;
#endif
layout(std140, binding = 4) uniform Drag {
    vec4 params;
} drag;

// Cell index, next index and fraction along one axis.
void axis(float pixel, int cells, int pixels, out int i, out int i1, out float f)
{
    float v = clamp((pixel + 0.5) * float(cells) / float(pixels) - 0.5, 0.0, float(cells - 1));
    i = min(int(v), max(0, cells - 2));
    f = cells > 1 ? v - float(i) : 0.0;
    i1 = min(i + 1, cells - 1);
}

void main()
{
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(dst);
    if (any(greaterThanEqual(g, size)))
        return;
    int gw = int(drag.params.y), gh = int(drag.params.z);
    int i, i1, j, j1;
    float fx, fy;
    axis(float(g.x), gw, size.x, i, i1, fx);
    axis(float(g.y), gh, size.y, j, j1, fy);
    vec4 cell = mix(mix(texelFetch(grid, ivec2(i, j), 0), texelFetch(grid, ivec2(i1, j), 0), fx),
                    mix(texelFetch(grid, ivec2(i, j1), 0), texelFetch(grid, ivec2(i1, j1), 0), fx), fy);
    vec4 a = texelFetch(aux, g, 0);
    float change = clamp(cell.x * (a.x + drag.params.x) + cell.y, cell.z, cell.w);
    float f = a.y >= 0.0 ? clamp(exp2(change) * a.y, 0.05, 20.0) : 1.0;
    vec4 b = texelFetch(base, g, 0);
    imageStore(dst, g, vec4(b.rgb * f, b.a));
}
