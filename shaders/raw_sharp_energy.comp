#version 440
// Local energy of the observed luminance around its 3 x 3 mean.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D observed;
layout(binding = 1) uniform sampler2D mean;
layout(binding = 2, r32f) writeonly uniform image2D dst;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    float d = texelFetch(observed, p, 0).x - texelFetch(mean, p, 0).x;
    imageStore(dst, p, vec4(d * d, 0.0, 0.0, 1.0));
}
