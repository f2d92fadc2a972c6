#version 440
// One axis of a box mean; the window shrinks at the borders.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba32f) writeonly uniform image2D dst;
layout(std140, binding = 2) uniform Box {
    ivec4 params; // radius, direction (0 rows, 1 columns)
} box;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    ivec2 size = textureSize(src, 0);
    bool columns = box.params.y != 0;
    int at = columns ? p.y : p.x;
    int extent = columns ? size.y : size.x;
    int r = max(box.params.x, 0);
    int lo = max(0, at - r);
    int hi = min(extent - 1, at + r);
    vec4 sum = vec4(0.0);
    for (int i = lo; i <= hi; ++i)
        sum += texelFetch(src, columns ? ivec2(p.x, i) : ivec2(i, p.y), 0);
    imageStore(dst, p, sum / float(hi - lo + 1));
}
