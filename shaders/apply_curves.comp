#version 440
// Point curves, looked up on encoded values, in place. Uniform block Curves
// (16 bytes): modes (x output encoding: 2 gamma 1.8, else sRGB; y samples
// per curve; z 1 when a luma curve follows the red, green and blue curves).
layout(local_size_x = 16, local_size_y = 16) in;

#ifdef HALVEX_RGBA16F
layout(binding = 0, rgba16f) uniform image2D print;
#else
layout(binding = 0, rgba32f) uniform image2D print;
#endif

layout(std430, binding = 1) readonly buffer Table {
    float table[];
};

layout(std140, binding = 2) uniform Curves {
    ivec4 modes;
} curves;

float encode(float v)
{
    if (curves.modes.x == 2)
        return pow(v, 0.55531454);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

float decode(float v)
{
    if (curves.modes.x == 2)
        return pow(v, 1.80078125);
    return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}

float lookup(int curve, float e)
{
    int n = curves.modes.y;
    float x = e * float(n - 1);
    int i = min(int(floor(x)), n - 2);
    float f = x - float(i);
    return mix(table[curve * n + i], table[curve * n + i + 1], f);
}

void main()
{
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(print))))
        return;
    vec4 pixel = imageLoad(print, g);
    vec3 rgb = max(pixel.rgb, vec3(0.0));
    for (int c = 0; c < 3; ++c)
        rgb[c] = decode(lookup(c, clamp(encode(rgb[c]), 0.0, 1.0)));
    if (curves.modes.z == 1) {
        float Y = dot(max(rgb, vec3(0.0)), vec3(0.2126, 0.7152, 0.0722));
        float Y2 = decode(lookup(3, clamp(encode(Y), 0.0, 1.0)));
        vec3 scaled = Y > 0.000001 ? rgb * (Y2 / Y) : vec3(Y2);
        float top = max(scaled.r, max(scaled.g, scaled.b));
        if (top > 1.0) { // bring an over-range colour back towards white, keeping Y2
            float t = clamp((Y2 - Y2 / top) / max(1.0 - Y2 / top, 0.000001), 0.0, 1.0);
            scaled = mix(scaled / top, vec3(1.0), t);
        }
        rgb = scaled;
    }
    imageStore(print, g, vec4(rgb, pixel.a));
}
