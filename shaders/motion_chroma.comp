#version 440
// The export's Cb and Cr planes: encoded R'G'B' to BT.709 colour difference,
// averaged over the subsampled rows and filtered 1/4, 1/2, 1/4 across when
// subsampled horizontally (co-sited with the left luma sample), as 10-bit
// video-range codes. Uniform block Encode as motion_luma's.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, r16) uniform writeonly image2D cbPlane;
layout(binding = 2, r16) uniform writeonly image2D crPlane;
layout(std140, binding = 3) uniform Encode {
    vec4 coding;
    ivec4 chroma;
} encode;

vec2 colourDifference(ivec2 p, ivec2 size)
{
    vec3 c = clamp(texelFetch(src, clamp(p, ivec2(0), size - 1), 0).rgb, 0.0, 1.0);
    if (encode.coding.y > 0.5)
        c = mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
    else
        c = pow(c, vec3(encode.coding.x));
    float y = dot(vec3(0.2126, 0.7152, 0.0722), c);
    return vec2((c.b - y) / 1.8556, (c.r - y) / 1.5748);
}

void main()
{
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(cbPlane))))
        return;
    ivec2 size = textureSize(src, 0);
    int rows = 1 << encode.chroma.y;
    int x = g.x << encode.chroma.x;
    vec2 sum = vec2(0.0);
    for (int k = 0; k < rows; ++k) {
        int r = g.y * rows + k;
        if (encode.chroma.x == 0)
            sum += colourDifference(ivec2(x, r), size);
        else
            sum += 0.25 * colourDifference(ivec2(x - 1, r), size) + 0.5 * colourDifference(ivec2(x, r), size) +
                   0.25 * colourDifference(ivec2(x + 1, r), size);
    }
    sum /= float(rows);
    imageStore(cbPlane, g, vec4(floor(512.0 + 896.0 * sum.x + 0.5) / 65535.0, 0.0, 0.0, 1.0));
    imageStore(crPlane, g, vec4(floor(512.0 + 896.0 * sum.y + 0.5) / 65535.0, 0.0, 0.0, 1.0));
}
