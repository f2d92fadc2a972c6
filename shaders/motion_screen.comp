#version 440
// The viewer's picture: linear Rec.709 light clamped to 0..1, sRGB-encoded,
// quantised to 8 bits.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba8) uniform writeonly image2D dst;

void main()
{
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(dst))))
        return;
    vec3 c = clamp(texelFetch(src, g, 0).rgb, 0.0, 1.0);
    c = mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
    imageStore(dst, g, vec4(floor(255.0 * c + 0.5) / 255.0, 1.0));
}
