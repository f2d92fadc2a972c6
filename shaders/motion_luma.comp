#version 440
// The export's Y' plane: light clamped to 0..1, display-encoded (the sRGB
// curve or a power), BT.709 luma as a 10-bit video-range code.
// Uniform block Encode (32 bytes): coding (1 / gamma, sRGB flag), chroma shifts.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, r16) uniform writeonly image2D dst;
layout(std140, binding = 2) uniform Encode {
    vec4 coding;
    ivec4 chroma;
} encode;

void main()
{
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(dst))))
        return;
    vec3 c = clamp(texelFetch(src, g, 0).rgb, 0.0, 1.0);
    if (encode.coding.y > 0.5)
        c = mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
    else
        c = pow(c, vec3(encode.coding.x));
    float y = dot(vec3(0.2126, 0.7152, 0.0722), c);
    imageStore(dst, g, vec4(floor(64.0 + 876.0 * y + 0.5) / 65535.0, 0.0, 0.0, 1.0));
}
