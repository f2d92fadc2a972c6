#version 440
// The digital road's print: scene-referred working RGB to output RGB through
// a colour balance, the dodge & burn map, one of six tone models and the
// recipe's tone controls, closed by the gamut compression in Oklab.
// Uniform blocks DigitalUniforms (1168 bytes) and Shape (48 bytes).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D exposed;
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
layout(binding = 2) uniform sampler2D dodgeBurn;

layout(std140, binding = 3) uniform DigitalUniforms {
    vec4 workingToOutput0;
    vec4 workingToOutput1;
    vec4 workingToOutput2;
    vec4 tone;  // contrast slope, highlights, whites range, whites
    vec4 tone2; // blacks, saturation, vibrance, local-contrast weight
    vec4 gamut; // knee threshold, limit, power
    ivec4 flags; // map in use, gamut compression, tone model, model 5
    vec4 gamutRGBToLMS0;
    vec4 gamutRGBToLMS1;
    vec4 gamutRGBToLMS2;
    vec4 gamutLMSToRGB0;
    vec4 gamutLMSToRGB1;
    vec4 gamutLMSToRGB2;
    vec4 mapper;
    vec4 spline0;
    vec4 spline1;
    vec4 spline2;
    vec4 spline3;
    vec4 balance0;
    vec4 balance1;
    vec4 balance2;
    vec4 tone3; // lightness, blacks range, deepness, highlights intensity
    vec4 hueFix[48];
    vec4 hueFixOn;
    vec4 tone4; // mid-highlights strength and steepness, kept gain, pure2
    vec4 tone5; // wide exposure, broad white, deepen highlights, highlights strength
} u;

layout(std140, binding = 4) uniform Shape {
    vec4 columns;
    vec4 offsetSize;
    ivec4 shaped;
} shape;

const float PI = 3.14159265358979;

// ---- Helpers ------------------------------------------------------------------

float sstep(float e0, float e1, float x)
{
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

float lum(vec3 c)
{
    return dot(c, vec3(0.2627, 0.6780, 0.0593));
}

float seen(vec3 c)
{
    return pow(clamp(lum(c), 0.0, 1.0), 1.0 / 2.2);
}

float maxOf(vec3 c)
{
    return max(c.r, max(c.g, c.b));
}

float minOf(vec3 c)
{
    return min(c.r, min(c.g, c.b));
}

float enc(float v)
{
    return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

float dec(float v)
{
    return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}

float cbrtSigned(float x)
{
    return sign(x) * pow(abs(x), 1.0 / 3.0);
}

vec3 labOfLMS(vec3 lms)
{
    vec3 q = vec3(cbrtSigned(lms.x), cbrtSigned(lms.y), cbrtSigned(lms.z));
    return vec3(0.2104542553 * q.x + 0.7936177850 * q.y - 0.0040720468 * q.z,
                1.9779984951 * q.x - 2.4285922050 * q.y + 0.4505937099 * q.z,
                0.0259040371 * q.x + 0.7827717662 * q.y - 0.8086757660 * q.z);
}

vec3 lmsOfLab(vec3 lab)
{
    vec3 q = vec3(lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z,
                  lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z,
                  lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z);
    return q * q * q;
}

// Working Rec. 2020 RGB to and from Oklab's LMS, for the hue tools.
const mat3 toLMS2020 = mat3(vec3(0.6166884, 0.2651402, 0.1001506), vec3(0.3601591, 0.6358565, 0.2040043),
                            vec3(0.0230433, 0.0990302, 0.6963247));
const mat3 fromLMS2020 = mat3(vec3(2.1401403, -0.8848324, -0.0485791), vec3(-1.2463559, 2.1631727, -0.4544909),
                              vec3(0.1064317, -0.2783616, 1.5023563));

// Channel order by value, decided by r >= g, g >= b, r >= b.
void order(vec3 c, out int iMax, out int iMid, out int iMin)
{
    bool rg = c.r >= c.g, gb = c.g >= c.b, rb = c.r >= c.b;
    if (rg) {
        if (gb) {
            iMax = 0; iMid = 1; iMin = 2;
        } else if (rb) {
            iMax = 0; iMid = 2; iMin = 1;
        } else {
            iMax = 2; iMid = 0; iMin = 1;
        }
    } else {
        if (rb) {
            iMax = 1; iMid = 0; iMin = 2;
        } else if (gb) {
            iMax = 1; iMid = 2; iMin = 0;
        } else {
            iMax = 2; iMid = 1; iMin = 0;
        }
    }
}

// Per-channel results p of inputs i, with the middle one placed so the hue holds.
vec3 hueKept(vec3 i, vec3 p)
{
    int iMax, iMid, iMin;
    order(i, iMax, iMid, iMin);
    float hi = i[iMax], mid = i[iMid], lo = i[iMin];
    float pMax = p[iMax], pMin = p[iMin];
    vec3 o = p;
    o[iMid] = hi == lo ? pMin : pMin + (pMax - pMin) * (mid - lo) / (hi - lo);
    return o;
}

// ---- Tone models --------------------------------------------------------------

float toneCurve(float x, float c)
{
    float xc = pow(max(x, 0.0) / 0.18, c);
    return xc / (xc + 4.5555553436279296875);
}

vec3 sigmoid(vec3 rgb)
{
    vec3 p;
    for (int c = 0; c < 3; ++c) {
        float f = pow(u.mapper.z + max(rgb[c], 0.0), u.mapper.x);
        p[c] = pow(f / (u.mapper.w + f), u.mapper.y);
    }
    int iMax, iMid, iMin;
    order(rgb, iMax, iMid, iMin);
    float hi = rgb[iMax], mid = rgb[iMid], lo = rgb[iMin];
    float pMax = p[iMax], pMid = p[iMid], pMin = p[iMin];
    float chroma = hi - lo;
    float ms = chroma == 0.0 ? 0.0 : (mid - lo) / chroma;
    float naiveMid = pMin + (pMax - pMin) * ms;
    float perChannel = pMin + pMid + pMax;
    float naive = pMin + naiveMid + pMax;
    float blend = lo + mid == 0.0 ? 0.0 : 2.0 * lo / (lo + mid);
    float target = blend * perChannel + (1.0 - blend) * naive;
    vec3 o;
    if (naiveMid <= pMid) {
        float m = (ms * pMax + (1.0 - ms) * (target - pMax)) / (2.0 - ms);
        o[iMin] = target - pMax - m;
        o[iMid] = m;
        o[iMax] = pMax;
    } else {
        float m = (pMin * (1.0 - ms) + ms * (target - pMin)) / (1.0 + ms);
        o[iMin] = pMin;
        o[iMid] = m;
        o[iMax] = target - pMin - m;
    }
    return o;
}

float spline(float x)
{
    float x2 = x * x, x3 = x2 * x, x4 = x3 * x;
    if (x < u.spline3.x)
        return u.spline0.x + u.spline0.y * x + u.spline0.z * x2 + u.spline0.w * x3 + u.spline1.x * x4;
    if (x > u.spline3.y)
        return u.spline1.y + u.spline1.z * x + u.spline1.w * x2 + u.spline2.x * x3 + u.spline2.y * x4;
    return u.spline2.z + u.spline2.w * x;
}

vec3 filmic(vec3 rgb)
{
    vec3 a = abs(rgb);
    float norm = max(dot(a * a * a, vec3(1.0)) / max(dot(a * a, vec3(1.0)), 1e-12), exp2(-16.0));
    vec3 ratios = rgb / norm;
    float least = minOf(ratios);
    if (least < 0.0)
        ratios -= vec3(least);
    float x = clamp((log2(norm / u.mapper.x) - u.mapper.y) / u.mapper.z, exp2(-16.0), 1.0);
    float y = clamp(spline(x), u.spline3.z, u.spline3.w);
    return ratios * pow(y, u.mapper.w);
}

float pureCurve(float y)
{
    y = max(y, 0.0);
    return y <= 0.9 ? y : 0.9 + 0.1 * (1.0 - exp(-(y - 0.9) / 0.1));
}

vec3 pure(vec3 rgb, float bleach)
{
    float Y = max(lum(rgb), 0.0);
    if (Y <= 1e-9)
        return vec3(0.0);
    vec3 l = rgb * pureCurve(Y) / Y;
    vec3 per = vec3(pureCurve(rgb.r), pureCurve(rgb.g), pureCurve(rgb.b));
    return mix(l, per, bleach * sstep(0.9, 1.4, maxOf(rgb)));
}

float knot(int i)
{
    if (i < 4)
        return u.mapper[i];
    if (i < 8)
        return u.spline0[i - 4];
    if (i < 12)
        return u.spline1[i - 8];
    if (i < 16)
        return u.spline2[i - 12];
    return u.spline3[i - 16];
}

float matchedCurve(float x)
{
    float g = 18.0 * pow(max(x, 0.0), 1.0 / 2.2) / u.spline3.w;
    if (u.tone4.w > 0.5) {
        int j = 18;
        for (int i = 1; i <= 17; ++i) {
            if (knot(i) >= 0.78) {
                j = i;
                break;
            }
        }
        if (g > float(j)) {
            float y0 = knot(j);
            float s0 = clamp(knot(j) - knot(j - 1), 0.002, 0.08);
            float room = 1.0 - y0;
            float t = s0 * (g - float(j));
            return pow(max(y0 + room * t / (t + room), 0.0), 2.2);
        }
    }
    if (g >= 18.0)
        return pow(max(knot(18), 0.0), 2.2);
    int i = int(floor(g));
    return pow(max(mix(knot(i), knot(i + 1), g - float(i)), 0.0), 2.2);
}

vec3 matched(vec3 rgb)
{
    return hueKept(rgb, vec3(matchedCurve(rgb.r), matchedCurve(rgb.g), matchedCurve(rgb.b)));
}

float hueBin(int level, int bin, int part)
{
    int index = (16 * level + ((bin % 16) + 16) % 16) * 3 + part;
    return u.hueFix[index / 4][index % 4];
}

float catmullRom(int level, float t, int part)
{
    int i = int(floor(t));
    float f = t - float(i);
    float p0 = hueBin(level, i - 1, part), p1 = hueBin(level, i, part);
    float p2 = hueBin(level, i + 1, part), p3 = hueBin(level, i + 2, part);
    return p1 + 0.5 * f * ((p2 - p0) + f * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) + f * (3.0 * (p1 - p2) + p3 - p0)));
}

float hueCorrection(float t, float C, int part)
{
    const float levels[4] = float[4](0.02, 0.07, 0.13, 0.20);
    int l = C > 0.13 ? 2 : (C > 0.07 ? 1 : 0);
    float g = clamp((C - levels[l]) / (levels[l + 1] - levels[l]), 0.0, 1.0);
    return mix(catmullRom(l, t, part), catmullRom(l + 1, t, part), g);
}

vec3 cameraHues(vec3 rgb)
{
    vec3 lab = labOfLMS(toLMS2020 * max(rgb, vec3(0.0)));
    float C = length(lab.yz);
    if (C < 1e-6 || lab.x <= 0.0)
        return rgb;
    float h = atan(lab.z, lab.y);
    if (h < 0.0)
        h += 2.0 * PI;
    float t = 16.0 * h / (2.0 * PI);
    float fade = sstep(0.0, 0.035, C);
    float gain = max(hueCorrection(t, C, 0), 0.0);
    float shift = hueCorrection(t, C, 1) * fade;
    float light = mix(1.0, hueCorrection(t, C, 2), fade);
    float h2 = h + shift;
    vec3 moved = vec3(lab.x * light, C * gain * cos(h2), C * gain * sin(h2));
    return fromLMS2020 * lmsOfLab(moved);
}

vec3 warmOranges(vec3 c)
{
    vec3 lab = labOfLMS(toLMS2020 * max(c, vec3(0.0)));
    float C = length(lab.yz);
    if (C < 0.00001)
        return c;
    float h = degrees(atan(lab.z, lab.y));
    float w = sstep(32.0, 52.0, h) * (1.0 - sstep(82.0, 102.0, h)) * sstep(0.01, 0.05, C) *
              (1.0 - sstep(0.8, 0.95, lab.x));
    if (w <= 0.0)
        return c;
    float h2 = radians(h - 10.0 * w);
    float C2 = C * (1.0 + 0.07 * w);
    return max(fromLMS2020 * lmsOfLab(vec3(lab.x, C2 * cos(h2), C2 * sin(h2))), vec3(0.0));
}

float shoulder(float y)
{
    y = max(y, 0.0);
    if (y <= 0.8)
        return y;
    float x = y - 0.8;
    return 0.8 + 0.2 * x / (x + 0.2);
}

vec3 lampGlow(vec3 mapped, vec3 rgb)
{
    float far = sstep(0.14, 4.64, log2(max(maxOf(rgb), 1e-6)));
    if (far <= 0.0)
        return mapped;
    return mix(mapped, vec3(shoulder(rgb.r), shoulder(rgb.g), shoulder(rgb.b)), far);
}

// ---- Tone controls ------------------------------------------------------------

vec2 bezier(vec2 p0, vec2 p1, vec2 p2, float t)
{
    return (1.0 - t) * (1.0 - t) * p0 + 2.0 * (1.0 - t) * t * p1 + t * t * p2;
}

// The y of the quadratic Bezier where its x equals v. Its B is positive on
// every segment here, so the root is -2C / (B + sqrt(B^2 - 4AC)): the form
// (-B + sqrt(...)) / 2A cancels where v nears p0 (near black), and this one
// also holds as A nears 0.
float bezierAt(vec2 p0, vec2 p1, vec2 p2, float v)
{
    float A = p0.x - 2.0 * p1.x + p2.x;
    float B = 2.0 * (p1.x - p0.x);
    float C = p0.x - v;
    float t = clamp(-2.0 * C / max(B + sqrt(max(B * B - 4.0 * A * C, 0.0)), 1e-6), 0.0, 1.0);
    return bezier(p0, p1, p2, t).y;
}

float contrast(float v, float c, float avg)
{
    if (abs(c) < 0.01)
        return v;
    v = clamp(v, 0.0, 1.0);
    vec2 p1 = vec2(avg - avg * (0.6 - c / 250.0), avg - avg * (0.6 + c / 250.0));
    vec2 p2 = vec2(avg + (1.0 - avg) * (0.6 - c / 250.0), avg + (1.0 - avg) * (0.6 + c / 250.0));
    vec2 m = (p1 + p2) * 0.5;
    if (v <= m.x)
        return bezierAt(vec2(0.0), p1, m, v);
    return bezierAt(m, p2, vec2(1.0), v);
}

float lightness(float v, float br)
{
    vec2 toe, shoulderPoint;
    if (br > 0.0) {
        toe = vec2(0.1, 0.1 + br / 150.0);
        shoulderPoint = vec2(0.7, min(1.0, 0.7 + br / 300.0));
    } else {
        toe = vec2(max(0.0, 0.1 - br / 150.0), 0.1);
        shoulderPoint = vec2(0.7 - br / 300.0, 0.7);
    }
    vec2 middle = (toe + shoulderPoint) * 0.5;
    if (v <= middle.x)
        return bezierAt(vec2(0.0), toe, middle, v);
    return bezierAt(middle, shoulderPoint, vec2(1.0), v);
}

float toe(float x, float s, float P)
{
    if (x <= 0.0)
        return 0.0;
    float p = pow(x, 1.0 / 2.2);
    float a = abs(s);
    float reach = s < 0.0 ? P * (1.0 + 0.5 * a) : P * (1.0 + 0.25 * a);
    if (p >= reach)
        return x;
    float t = p / reach;
    float w = (1.0 - t) * (1.0 - t);
    float q = s < 0.0 ? p * (1.0 - a * w) - 0.07 * sstep(0.3, 1.0, a) * w : p * (1.0 + 2.2 * a * w) + 0.035 * a * w;
    return pow(max(q, 0.0), 2.2);
}

float baseL(float x, float m1, float m2)
{
    if (x <= 0.0)
        return 0.0;
    float k = sqrt((m1 - 1.0) * (m1 - m2) * 0.5) / (1.0 - m2);
    float l = (m1 - m2) / (1.0 - m2) + k;
    return m2 * x + (1.0 - m2) * (2.0 - pow(x, k)) * pow(x, l);
}

float baseU(float x, float m1, float m2)
{
    return 1.0 - baseL(1.0 - x, m1, m2);
}

float upper(float x, float m, float hr)
{
    if (hr > 1.0)
        return baseU(x, m, 2.0 * (hr - 1.0) / m);
    float x1 = (1.0 - hr) / m;
    float x2 = x1 + hr;
    if (x >= x2)
        return 1.0;
    if (x < x1)
        return x * m;
    return (1.0 - hr) + hr * baseU((x - x1) / hr, m, 0.0);
}

float lower(float x, float m, float sr)
{
    return 1.0 - upper(1.0 - x, m, sr);
}

float lower2(float x, float m, float sr)
{
    float x1 = sr / 1.5 + 0.00001;
    if (x > x1 || sr < 0.001)
        return 1.0 - (1.0 - x) * m;
    float y1 = 1.0 - (1.0 - x1) * m;
    float q = 1.0 - x / x1;
    return y1 + m * (x - x1) - (1.0 - m) * q * q * q * q;
}

float baseCurve(float x, float b, float sr)
{
    if (b == 0.0)
        return x;
    if (b < 0.0) {
        float m = 0.5;
        float slope = 1.0 + b;
        float y = -b + m * slope;
        if (x > m)
            return y + (x - m) * slope;
        return y * lower2(x / m, slope * m / y, 2.0 - sr);
    }
    float slope = 1.0 / (1.0 - b);
    float m = b + 0.25 * (1.0 - b);
    float y = (m - b) * slope;
    if (x <= m)
        return lower(x / m, slope * m / y, sr) * y;
    return y + (x - m) * slope;
}

// ---- Gamut ---------------------------------------------------------------------

vec3 lmsOfRGB(vec3 rgb)
{
    return u.gamutRGBToLMS0.xyz * rgb.r + u.gamutRGBToLMS1.xyz * rgb.g + u.gamutRGBToLMS2.xyz * rgb.b;
}

vec3 rgbOfLMS(vec3 lms)
{
    return u.gamutLMSToRGB0.xyz * lms.x + u.gamutLMSToRGB1.xyz * lms.y + u.gamutLMSToRGB2.xyz * lms.z;
}

bool inGamut(float L, vec2 hue, float chroma)
{
    vec3 rgb = rgbOfLMS(lmsOfLab(vec3(L, hue * chroma)));
    return all(greaterThanEqual(rgb, vec3(-0.000001))) && all(lessThanEqual(rgb, vec3(1.0 + exp2(-20.0))));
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
    vec3 lab = labOfLMS(lmsOfRGB(rgb));
    float L = lab.x;
    if (L <= 0.0)
        return vec3(0.0);
    float C = length(lab.yz);
    if (C <= 0.0000001)
        return clamp(rgb, 0.0, 1.0);
    vec2 hue = lab.yz / C;
    float Lb = min(L, 1.0);
    float lo = 0.0, hi = 1.0;
    for (int i = 0; i < 20; ++i) {
        float mid = 0.5 * (lo + hi);
        if (inGamut(Lb, hue, mid))
            lo = mid;
        else
            hi = mid;
    }
    float cMax = lo;
    float d = C / max(cMax, 1e-9);
    float dc = knee(d, u.gamut.x, u.gamut.y, u.gamut.z);
    if (dc >= d && L <= 1.0)
        return rgb;
    return rgbOfLMS(lmsOfLab(vec3(Lb, hue * dc * cMax)));
}

// ---- The pass -------------------------------------------------------------------

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(dst);
    if (any(greaterThanEqual(p, size)))
        return;
    bool model5 = u.flags.w == 1;
    bool pure2 = u.tone4.w > 0.5;
    float highlights = u.tone.y;

    // Balance and the dodge & burn map.
    vec3 rgb = max(texelFetch(exposed, p, 0).rgb, vec3(0.0));
    rgb = max(mat3(u.balance0.xyz, u.balance1.xyz, u.balance2.xyz) * rgb, vec3(0.0));
    vec2 db = vec2(0.0);
    if (u.flags.x != 0) {
        vec2 o = vec2(p) + 0.5;
        vec2 uv = o / vec2(size);
        if (shape.shaped.x != 0 || shape.shaped.y != 0)
            uv = (shape.columns.xy * o.x + shape.columns.zw * o.y + shape.offsetSize.xy) / shape.offsetSize.zw;
        db = textureLod(dodgeBurn, uv, 0.0).xy;
    }
    rgb *= exp2(-db.x);

    // Highlight pre-gain.
    float e = log2(max(lum(rgb), 1e-7) / 0.18);
    rgb *= exp2((model5 ? 0.0 : highlights) * 2.0 * sstep(-0.5, 3.0, e));

    // Deepness.
    if (u.tone3.z != 0.0) {
        float Yb = dot(rgb, vec3(0.299, 0.587, 0.114));
        if (Yb > 1e-6)
            rgb *= max(baseCurve(Yb, u.tone3.z, model5 ? 1.0 : 0.75), 0.0) / Yb;
    }

    // Wide scene.
    bool wideScene = u.tone5.x < 0.0 && (model5 || u.flags.z == 0);
    if (wideScene) {
        float g1 = 0.8 * u.tone5.x * 0.69314718 / -5.18053436279296875;
        rgb *= pow(min(max(lum(rgb), 1e-7) / 32.0, 1.0), g1);
    }

    // The tone model.
    float slope = u.tone.x * clamp(1.0 - db.y * u.tone2.w, 0.3, 3.0);
    int model = u.flags.z;
    vec3 out3;
    if (model == 1) {
        out3 = sigmoid(rgb);
    } else if (model == 2) {
        out3 = filmic(rgb);
    } else if (model == 3) {
        out3 = hueKept(rgb, vec3(toneCurve(rgb.r, slope), toneCurve(rgb.g, slope), toneCurve(rgb.b, slope)));
    } else if (model == 5) {
        out3 = pure(rgb, pure2 ? 0.25 : 0.5);
    } else if (model == 4) {
        out3 = matched(rgb);
        float kg = u.tone4.z;
        if (kg > 0.0 && kg < 0.999) {
            vec3 kept = matched(rgb / kg) * kg;
            kept *= exp2(log2(kg) * 0.4 * (1.0 - sstep(0.0, 0.55, seen(kept))));
            out3 = mix(kept, out3, sstep(0.5, 0.9, seen(out3)));
        }
        if (u.hueFixOn.x > 0.5)
            out3 = cameraHues(out3);
        if (pure2) {
            vec3 per = vec3(matchedCurve(rgb.r), matchedCurve(rgb.g), matchedCurve(rgb.b));
            float top = pow(clamp(maxOf(out3), 0.0, 1.0), 1.0 / 2.2);
            out3 = mix(out3, per, 0.85 * sstep(0.72, 0.98, top));
        }
    } else {
        vec3 per = vec3(toneCurve(rgb.r, slope), toneCurve(rgb.g, slope), toneCurve(rgb.b, slope));
        float Y = lum(rgb);
        vec3 byLum = Y <= 1e-8 ? vec3(0.0) : rgb * toneCurve(Y, slope) / Y;
        out3 = 0.5 * per + 0.5 * byLum;
    }
    if (model5 && !(model == 4 && pure2))
        out3 = lampGlow(out3, rgb);
    if (pure2)
        out3 = warmOranges(out3);

    // The contrast of model 5, in sRGB space.
    if (model5) {
        float strength = clamp(log2(slope / 1.35) / 0.7, -3.0, 3.0);
        float first = clamp(strength, -1.5, 1.5) * 65.0;
        float second = (strength - clamp(strength, -1.5, 1.5)) * 65.0;
        for (int c = 0; c < 3; ++c)
            out3[c] = dec(contrast(enc(clamp(out3[c], 0.0, 1.0)), first, 0.46));
        if (abs(second) >= 0.01) {
            float Y1 = max(lum(out3), 1e-6);
            float Y2 = dec(contrast(enc(clamp(Y1, 0.0, 1.0)), second, 0.46));
            out3 = clamp(out3 * Y2 / Y1, 0.0, 1.0);
        }
    }

    // Highlights.
    if (model5 && highlights > 0.0) {
        float s = seen(out3);
        float more = 1.0 + clamp(u.tone5.w, 0.0, 1.0);
        float a = 0.8 * (1.0 - exp(-3.0 * (1.0 + 0.5 * (more - 1.0)) * min(highlights / 0.45, 1.0)));
        float want = s + a * sstep(0.25 - 0.15 * (more - 1.0), 0.8 - 0.15 * (more - 1.0), s) * (1.0 - s);
        out3 *= pow(want / max(s, 0.0001), 2.2);
    } else if (highlights != 0.0) {
        float s = seen(out3);
        float k = clamp(u.tone3.w, 0.0, 1.0);
        bool own = model5 && highlights < 0.0;
        float reach = own ? 0.3 * k * sstep(mix(0.6, 0.4, k), 0.97, s)
                          : sstep(mix(0.3, 0.12, k), mix(0.8, 0.92, k), s);
        out3 *= exp2(highlights * 1.6 * (1.0 + (own ? 3.5 : 1.3) * k) *
                     (own ? 1.0 : 1.0 + clamp(u.tone5.w, 0.0, 1.0)) * reach);
    }

    // Wide exposure.
    if (u.tone5.x != 0.0 && !wideScene) {
        float target = clamp(0.46 * exp2(u.tone5.x / 2.2), 0.06, 0.9);
        float gam = log(target) / -0.776528775691986083984375;
        float hi = maxOf(out3), lo = minOf(out3);
        float hi1 = hi > 1.0 ? hi : pow(pow(pow(clamp(hi, 0.0, 1.0), 1.0 / 2.2), gam), 2.2);
        float lo1 = pow(pow(pow(clamp(lo, 0.0, 1.0), 1.0 / 2.2), gam), 2.2);
        if (hi - lo > 1e-7)
            out3 = max(lo1 + (out3 - lo) * (hi1 - lo1) / (hi - lo), vec3(0.0));
        else
            out3 = vec3(hi1);
    }

    // Broad white.
    float broad = u.tone5.y;
    if (broad > 0.0) {
        out3 *= exp2(1.3 * broad * sstep(0.05, 0.85, seen(out3)));
    } else if (broad < 0.0) {
        for (int i = 0; i < 2; ++i)
            out3 *= exp2(0.55 * broad * sstep(0.05, 0.85, seen(out3)));
    }

    // Whites.
    float whites = u.tone.w;
    if (whites != 0.0) {
        float t = 2.0 * clamp(u.tone.z, 0.0, 1.0);
        float lo = t <= 1.0 ? mix(0.7, 0.3, t) : mix(0.3, -0.35, t - 1.0);
        float hi = t <= 1.0 ? mix(1.0, 0.95, t) : mix(0.95, 0.64, t - 1.0);
        float stops = min(1.4, 0.8 / (0.315 * (1.5 / (hi - lo)) * 0.5 * (lo + hi)));
        if (whites > 0.0) {
            out3 *= exp2((whites / 0.6) * stops * sstep(lo, hi, seen(out3)));
        } else {
            for (int i = 0; i < 2; ++i)
                out3 *= exp2(0.5 * (whites / 0.6) * stops * sstep(lo, hi, seen(out3)));
        }
    }

    // Deepen highlights.
    float deepen = u.tone5.z;
    if (deepen != 0.0) {
        float Yh = max(lum(out3), 0.0);
        float ph = pow(clamp(Yh, 0.0, 1.0), 1.0 / 2.2);
        if (ph > 0.4 && ph < 1.0 && Yh > 1e-6) {
            float t = (ph - 0.4) / 0.6;
            float k = deepen > 0.0 ? deepen * 7.5 : deepen * 7.0;
            float t1 = t + k * t * t * (1.0 - t) * (1.0 - t) * (2.0 * t - 1.0);
            out3 *= pow((0.4 + 0.6 * clamp(t1, 0.0, 1.0)) / ph, 2.2);
        }
    }

    // Mid-highlights.
    if (u.tone4.x != 0.0) {
        float s = pow(clamp(max(lum(out3), 0.0), 0.0, 1.0), 1.0 / 2.2);
        if (s > 0.0001 && s < 1.0) {
            float k = 0.5 * u.tone4.x;
            float pw = u.tone4.y > 0.0 ? u.tone4.y : 3.0;
            float s1 = s;
            for (int i = 0; i < 2; ++i)
                s1 = clamp(s1 + k * pow(s1, pw) * (1.0 - s1), 0.0, 1.0);
            out3 *= pow(s1 / s, 2.2);
        }
    }

    // Lightness.
    if (u.tone3.x != 0.0) {
        for (int c = 0; c < 3; ++c)
            out3[c] = dec(lightness(enc(clamp(out3[c], 0.0, 1.0)), u.tone3.x));
    }

    // Blacks.
    float blacks = u.tone2.x;
    if (blacks != 0.0) {
        float br = clamp(u.tone3.y, 0.0, 1.0) - 0.5;
        float P = 0.4 * exp2(1.36 * br + 1.5 * max(br, 0.0) * max(br, 0.0));
        float hi = maxOf(out3), lo = minOf(out3);
        float hi1 = toe(hi, blacks, P), lo1 = toe(lo, blacks, P);
        if (blacks > 0.0 && hi > 1e-7)
            out3 *= hi1 / hi;
        else if (hi - lo > 1e-7)
            out3 = lo1 + (out3 - lo) / (hi - lo) * (hi1 - lo1);
        else
            out3 = vec3(hi1);
        out3 = max(out3, vec3(0.0));
    }

    // Vibrance and saturation.
    float Yd = lum(out3);
    float top = maxOf(out3);
    float sat = top <= 1e-6 ? 0.0 : (top - minOf(out3)) / top;
    out3 = Yd + (out3 - Yd) * max(1.0 + u.tone2.z * (1.0 - sat), 0.0);
    out3 = Yd + (out3 - Yd) * max(1.0 + u.tone2.y, 0.0);

    // Output space and gamut.
    vec3 result = mat3(u.workingToOutput0.xyz, u.workingToOutput1.xyz, u.workingToOutput2.xyz) * out3;
    if (u.flags.y != 0)
        result = compressGamut(result);
    imageStore(dst, p, vec4(max(result, vec3(0.0)), 1.0));
}
