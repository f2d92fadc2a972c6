#version 440
// Guide of the colour noise reduction: luminance of the cube-root channels.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, r32f) writeonly uniform image2D guide;

vec3 cbrt3(vec3 v) { return sign(v) * pow(abs(v), vec3(1.0 / 3.0)); }

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(guide))))
        return;
    vec3 c = cbrt3(texelFetch(src, p, 0).rgb);
    imageStore(guide, p, vec4(0.2627 * c.r + 0.678 * c.g + 0.0593 * c.b, 0.0, 0.0, 1.0));
}
