#version 440
// A clip frame's YCbCr code values to the graded picture: supersampled code
// reads (bilinear chroma at its siting), R'G'B' as 10-bit codes in the clip's
// range, then the print look's lattice (tetrahedral, display light) or, for
// log footage, a plain 1.961 power into Rec.709.
// Uniform block Grade (96 bytes): see shaders/blocks/MotionBlocks.h.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D lumaPlane;
layout(binding = 1) uniform sampler2D cbPlane;
layout(binding = 2) uniform sampler2D crPlane;
layout(binding = 3) uniform sampler3D look;
layout(binding = 4, rgba32f) uniform writeonly image2D dst;
layout(std140, binding = 5) uniform Grade {
    vec4 sizes;
    vec4 chroma;
    vec4 levels;
    vec4 coding;
    ivec4 flags;
    ivec4 flags2;
} grade;

float codeAt(int plane, ivec2 p, ivec2 size)
{
    p = clamp(p, ivec2(0), size - 1);
    float texel;
    if (plane == 0)
        texel = texelFetch(lumaPlane, p, 0).r;
    else if (plane == 1)
        texel = texelFetch(cbPlane, p, 0).r;
    else
        texel = texelFetch(crPlane, p, 0).r;
    return floor(texel * 65535.0 + 0.5) / grade.coding.x;
}

float bilinear(int plane, vec2 q, ivec2 size)
{
    vec2 t = q - 0.5;
    vec2 i0 = floor(t);
    vec2 f = t - i0;
    ivec2 i = ivec2(i0);
    float a = codeAt(plane, i, size);
    float b = codeAt(plane, i + ivec2(1, 0), size);
    float c = codeAt(plane, i + ivec2(0, 1), size);
    float d = codeAt(plane, i + ivec2(1, 1), size);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

vec3 corner(ivec3 i)
{
    return texelFetch(look, i, 0).rgb;
}

vec3 tetrahedral(vec3 q)
{
    int n = grade.flags.y;
    vec3 s = clamp(q, 0.0, 1.0) * float(n - 1);
    ivec3 i = min(ivec3(s), ivec3(n - 2));
    vec3 f = s - vec3(i);
    vec3 c000 = corner(i);
    vec3 c111 = corner(i + ivec3(1));
    ivec3 ea, eb;
    float fa, fb, fc;
    if (f.x > f.y) {
        if (f.y > f.z) {
            ea = ivec3(1, 0, 0); eb = ivec3(0, 1, 0); fa = f.x; fb = f.y; fc = f.z;
        } else if (f.x > f.z) {
            ea = ivec3(1, 0, 0); eb = ivec3(0, 0, 1); fa = f.x; fb = f.z; fc = f.y;
        } else {
            ea = ivec3(0, 0, 1); eb = ivec3(1, 0, 0); fa = f.z; fb = f.x; fc = f.y;
        }
    } else {
        if (f.z > f.y) {
            ea = ivec3(0, 0, 1); eb = ivec3(0, 1, 0); fa = f.z; fb = f.y; fc = f.x;
        } else if (f.z > f.x) {
            ea = ivec3(0, 1, 0); eb = ivec3(0, 0, 1); fa = f.y; fb = f.z; fc = f.x;
        } else {
            ea = ivec3(0, 1, 0); eb = ivec3(1, 0, 0); fa = f.y; fb = f.x; fc = f.z;
        }
    }
    vec3 ca = corner(i + ea);
    vec3 cab = corner(i + ea + eb);
    return c000 + (ca - c000) * fa + (cab - ca) * fb + (c111 - cab) * fc;
}

void main()
{
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    ivec2 outSize = imageSize(dst);
    if (any(greaterThanEqual(g, outSize)))
        return;
    ivec2 lumaSize = ivec2(grade.sizes.xy);
    ivec2 chromaSize = ivec2(grade.sizes.zw);
    vec2 scale = grade.sizes.xy / vec2(outSize);
    int t = max(grade.flags.w, 1);
    vec3 sum = vec3(0.0);
    for (int j = 0; j < t; ++j) {
        for (int i = 0; i < t; ++i) {
            vec2 p = (vec2(g) + (vec2(i, j) + 0.5) / float(t)) * scale;
            vec2 c = ((p - 0.5) - grade.chroma.zw) * grade.chroma.xy + 0.5;
            sum += vec3(bilinear(0, p, lumaSize), bilinear(1, c, chromaSize), bilinear(2, c, chromaSize));
        }
    }
    sum /= float(t * t);

    float kr = grade.coding.y;
    float kb = grade.coding.z;
    float y = (sum.x - grade.levels.x) / (grade.levels.y - grade.levels.x);
    float cb = (sum.y - grade.levels.z) / grade.levels.w;
    float cr = (sum.z - grade.levels.z) / grade.levels.w;
    float r = y + 2.0 * (1.0 - kr) * cr;
    float b = y + 2.0 * (1.0 - kb) * cb;
    float gg = (y - kr * r - kb * b) / (1.0 - kr - kb);
    vec3 rgb = vec3(r, gg, b);
    bool full = grade.flags.x != 0;
    vec3 code = full ? 1023.0 * rgb : 64.0 + 876.0 * rgb;

    vec3 colour;
    if (grade.flags.z == 0) {
        vec3 q = (grade.flags2.x != 0 && !full) ? (code - 64.0) / 876.0 : code / 1023.0;
        colour = pow(max(tetrahedral(q), vec3(0.0)), vec3(2.4));
    } else {
        vec3 e = pow(clamp((code - 64.0) / 876.0, 0.0, 1.0), vec3(1.961));
        colour = clamp(vec3(dot(vec3(1.660491, -0.587641, -0.072850), e),
                            dot(vec3(-0.124550, 1.132900, -0.008349), e),
                            dot(vec3(-0.018151, -0.100579, 1.118730), e)),
                       0.0, 1.0);
    }
    imageStore(dst, g, vec4(colour, 1.0));
}
