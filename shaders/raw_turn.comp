#version 440
// Sets the picture upright by its Exif orientation: 2 and 4 mirror it, 3
// turns it half a turn, 6 and 8 a quarter turn, 5 and 7 mirror it across a
// diagonal.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba32f) writeonly uniform image2D dst;
layout(std140, binding = 2) uniform Turn {
    ivec4 orientation;
} turn;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    ivec2 s = textureSize(src, 0);
    int o = turn.orientation.x;
    ivec2 q = p;
    if (o == 2)
        q = ivec2(s.x - 1 - p.x, p.y);
    else if (o == 3)
        q = ivec2(s.x - 1 - p.x, s.y - 1 - p.y);
    else if (o == 4)
        q = ivec2(p.x, s.y - 1 - p.y);
    else if (o == 5)
        q = ivec2(p.y, p.x);
    else if (o == 6)
        q = ivec2(p.y, s.y - 1 - p.x);
    else if (o == 7)
        q = ivec2(s.x - 1 - p.y, s.y - 1 - p.x);
    else if (o == 8)
        q = ivec2(s.x - 1 - p.y, p.x);
    imageStore(dst, p, texelFetch(src, q, 0));
}
