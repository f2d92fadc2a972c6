#version 440
// The print stage of the film road. Print road: the enlarger's light passes
// the negative's dyes wavelength by wavelength and exposes the paper's three
// layers; the paper's curves (by exposure and grade) give the print's dye
// densities. Scan road: the negative's densities, offset by the exposure, go
// through the same lookup. Either is then viewed, turned into output RGB and
// pulled into the gamut in Oklab.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D cmyFilm;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif
layout(binding = 2) uniform sampler2D toneLut;
layout(binding = 3) uniform sampler2D dodgeBurn;

// 81 wavelengths: negative dyes (3 per l), negative base, printing mask,
// printing light, paper sensitivity (3 per l), second-stage dyes (3 per l),
// second-stage base, viewing mask, viewing light, colour matching (3 per l).
layout(std430, binding = 4) readonly buffer Tables {
    float t[];
} tables;

layout(std140, binding = 5) uniform PrintUniforms {
    vec4 xyzToRGB0;
    vec4 xyzToRGB1;
    vec4 xyzToRGB2;
    vec4 exposureFactorMidgray;
    vec4 preflashRaw;
    vec4 exposure; // print exposure, viewed Y divisor, first log exposure, log step
    vec4 grades;   // first and last grade row values, glare, tone-shift density
    vec4 illuminantXYZ;
    vec4 gamut; // threshold, limit, power
    ivec4 flags;  // tone columns, dodge & burn, gamut compression, scan road
    ivec4 flags2; // tone-shift samples, dust, dye matrix, 0
    vec4 gamutRGBToLMS0;
    vec4 gamutRGBToLMS1;
    vec4 gamutRGBToLMS2;
    vec4 gamutLMSToRGB0;
    vec4 gamutLMSToRGB1;
    vec4 gamutLMSToRGB2;
    vec4 slide; // flare, per-channel density fade
    vec4 slideDyes0;
    vec4 slideDyes1;
    vec4 slideDyes2;
} pr;

layout(std430, binding = 6) readonly buffer ToneShift {
    float shift[];
} toneShift;

layout(std140, binding = 7) uniform Shape {
    vec4 columns;
    vec4 offsetSize;
    ivec4 shaped;
} shape;

layout(binding = 8) uniform sampler2D dust;

const int kDyes = 0;
const int kBase = 243;
const int kPrintMask = 324;
const int kPrintLight = 405;
const int kPaper = 486;
const int kPrintDyes = 729;
const int kPrintBase = 972;
const int kViewMask = 1053;
const int kViewLight = 1134;
const int kCmfs = 1215;
const float kLog2Of10 = 3.321928094887362;
const float kLog10Of2 = 0.3010299956639812;

vec3 tableRGB(int first, int l)
{
    return vec3(tables.t[first + 3 * l], tables.t[first + 3 * l + 1], tables.t[first + 3 * l + 2]);
}

vec3 lmsToRGB(vec3 lms)
{
    return lms.x * pr.gamutLMSToRGB0.xyz + lms.y * pr.gamutLMSToRGB1.xyz + lms.z * pr.gamutLMSToRGB2.xyz;
}

vec3 oklabToLMS(vec3 lab)
{
    float l = lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z;
    float m = lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z;
    float s = lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z;
    return vec3(l * l * l, m * m * m, s * s * s);
}

bool inGamut(vec3 rgb)
{
    return all(greaterThanEqual(rgb, vec3(-0.000001))) && all(lessThanEqual(rgb, vec3(1.0 + 1.0 / 1048576.0)));
}

float knee(float d, float threshold, float limit, float power)
{
    if (d <= threshold || limit <= threshold)
        return d;
    float s = limit - threshold;
    float n = (d - threshold) / s;
    return threshold + s * n / pow(1.0 + pow(n, power), 1.0 / power);
}

vec3 compressGamut(vec3 rgb)
{
    vec3 lms = rgb.r * pr.gamutRGBToLMS0.xyz + rgb.g * pr.gamutRGBToLMS1.xyz + rgb.b * pr.gamutRGBToLMS2.xyz;
    vec3 root = sign(lms) * pow(abs(lms), vec3(1.0 / 3.0));
    float L = 0.2104542553 * root.x + 0.7936177850 * root.y - 0.0040720468 * root.z;
    float a = 1.9779984951 * root.x - 2.4285922050 * root.y + 0.4505937099 * root.z;
    float b = 0.0259040371 * root.x + 0.7827717662 * root.y - 0.8086757660 * root.z;
    if (L <= 0.0)
        return vec3(0.0);
    float C = length(vec2(a, b));
    if (C <= 0.0000001)
        return clamp(rgb, vec3(0.0), vec3(1.0));
    vec2 hue = vec2(a, b) / C;
    float Lb = min(L, 1.0);
    float lo = 0.0;
    float hi = 1.0;
    for (int i = 0; i < 20; ++i) {
        float mid = 0.5 * (lo + hi);
        if (inGamut(lmsToRGB(oklabToLMS(vec3(Lb, hue * mid)))))
            lo = mid;
        else
            hi = mid;
    }
    float cMax = lo;
    float d = C / max(cMax, 1e-9);
    float dc = knee(d, pr.gamut.x, pr.gamut.y, pr.gamut.z);
    if (dc >= d && L <= 1.0)
        return rgb;
    return lmsToRGB(oklabToLMS(vec3(Lb, hue * (dc * cMax))));
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 outSize = imageSize(dst);
    if (any(greaterThanEqual(p, outSize)))
        return;
    vec3 cmy = texelFetch(cmyFilm, p, 0).rgb;
    vec3 db = vec3(0.0);
    float dustT = 1.0;
    if (pr.flags.y != 0 || pr.flags2.y != 0) {
        vec2 o = vec2(p) + vec2(0.5);
        vec2 uv = o / vec2(outSize);
        if (shape.shaped.x != 0 || shape.shaped.y != 0)
            uv = (shape.columns.xy * o.x + shape.columns.zw * o.y + shape.offsetSize.xy) / shape.offsetSize.zw;
        if (pr.flags.y != 0)
            db = textureLod(dodgeBurn, uv, 0.0).xyz;
        if (pr.flags2.y != 0)
            dustT = textureLod(dust, uv, 0.0).r;
    }
    bool scan = pr.flags.w != 0;

    vec3 toneInput;
    if (scan) {
        float stops = log2(max(pr.exposure.x, 0.000001)) + db.x;
        toneInput = cmy + vec3(stops * 0.30103);
    } else {
        vec3 raw = vec3(0.0);
        for (int l = 0; l < 81; ++l) {
            if (tables.t[kPrintMask + l] == 0.0)
                continue;
            float filmDensity = dot(cmy, tableRGB(kDyes, l)) + tables.t[kBase + l];
            float light = exp2(-kLog2Of10 * filmDensity) * tables.t[kPrintLight + l];
            raw += light * tableRGB(kPaper, l);
        }
        raw *= pr.exposureFactorMidgray.xyz;
        raw += pr.preflashRaw.xyz * (1.0 - clamp(db.z, 0.0, 1.0));
        raw *= pr.exposure.x * exp2(db.x);
        if (pr.flags2.y != 0)
            raw *= dustT;
        toneInput = log2(max(raw, vec3(0.0)) + vec3(1e-10)) * kLog10Of2;
    }

    int rows = textureSize(toneLut, 0).y;
    int columns = pr.flags.x;
    float gradePos =
        clamp((db.y - pr.grades.x) / max(pr.grades.y - pr.grades.x, 0.000001), 0.0, 1.0) * float(rows - 1);
    int y0 = int(floor(gradePos));
    int y1 = min(y0 + 1, rows - 1);
    float fy = gradePos - float(y0);
    vec3 densities;
    for (int c = 0; c < 3; ++c) {
        float pos = clamp((toneInput[c] - pr.exposure.z) / pr.exposure.w, 0.0, float(columns - 1));
        int x0 = int(floor(pos));
        int x1 = min(x0 + 1, columns - 1);
        float fx = pos - float(x0);
        float top = mix(texelFetch(toneLut, ivec2(x0, y0), 0)[c], texelFetch(toneLut, ivec2(x1, y0), 0)[c], fx);
        float bottom = mix(texelFetch(toneLut, ivec2(x0, y1), 0)[c], texelFetch(toneLut, ivec2(x1, y1), 0)[c], fx);
        densities[c] = mix(top, bottom, fy);
    }

    int n = pr.flags2.x;
    if (n > 1) {
        float mean = (densities.x + densities.y + densities.z) / 3.0;
        float pos = clamp(mean / pr.grades.w, 0.0, 1.0) * float(n - 1);
        int i0 = min(int(floor(pos)), n - 2);
        densities = max(densities + vec3(mix(toneShift.shift[i0], toneShift.shift[i0 + 1], pos - float(i0))),
                        vec3(0.0));
    }
    if (scan)
        densities *= vec3(1.0) - pr.slide.yzw;
    if (pr.flags2.z != 0) {
        vec3 offsets = vec3(pr.slideDyes0.w, pr.slideDyes1.w, pr.slideDyes2.w);
        densities = max(densities.x * pr.slideDyes0.xyz + densities.y * pr.slideDyes1.xyz +
                            densities.z * pr.slideDyes2.xyz + offsets,
                        vec3(0.0));
    }

    vec3 XYZ = vec3(0.0);
    for (int l = 0; l < 81; ++l) {
        if (tables.t[kViewMask + l] == 0.0)
            continue;
        float printDensity = dot(densities, tableRGB(kPrintDyes, l)) + tables.t[kPrintBase + l];
        float seen = (exp2(-kLog2Of10 * printDensity) + pr.slide.x) * tables.t[kViewLight + l];
        XYZ += seen * tableRGB(kCmfs, l);
    }
    XYZ /= pr.exposure.y;
    if (scan && pr.flags2.y != 0)
        XYZ *= dustT;
    if (pr.grades.z > 0.0)
        XYZ += pr.illuminantXYZ.xyz * pr.grades.z;
    vec3 rgb = XYZ.x * pr.xyzToRGB0.xyz + XYZ.y * pr.xyzToRGB1.xyz + XYZ.z * pr.xyzToRGB2.xyz;
    if (pr.flags.z != 0)
        rgb = compressGamut(rgb);
    imageStore(dst, p, vec4(rgb, 1.0));
}
