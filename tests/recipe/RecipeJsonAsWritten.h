/*
 * Holds two expected texts as raw strings, for a recipe left at its defaults and for one filled by
 * everyFieldChanged(). The first has fewer keys: fields such as aiDenoise, spots and hdrTone
 * appear only in the second, while others, such as masks with its empty list, are written even at
 * their default. Keys are sorted by character code at each level, so filmStock comes before
 * filmicHighlights, and lists keep their stored order. Each literal starts with a line break ahead
 * of the opening brace, which a byte comparison has to allow for.
 */
#pragma once
// The JSON (indented, as edits files hold it) that this program writes for
// the default recipe and for everyFieldChanged(). Files written by earlier
// versions must come out byte for byte the same, so these texts never change
// with a change of the writer; only a new field adds to them.

inline constexpr char defaultRecipeJson[] = R"json(
{
    "autoDensity": false,
    "autoExposure": true,
    "autoGrade": false,
    "brightness": 0,
    "couplersAmount": 1,
    "couplersDiffusion": 0.5,
    "couplersEnabled": true,
    "density": 0,
    "densityCurveGamma": 1,
    "exposureEV": 0,
    "filmFormat": "35 mm",
    "filmStock": "kodak_portra_400",
    "filterShiftM": 0,
    "filterShiftY": 0,
    "gamutCompress": true,
    "glareAmount": 0.03,
    "glareEnabled": false,
    "grade": 115,
    "gradeTrim": {
        "blue": 0,
        "green": 0,
        "red": 0
    },
    "grainAmount": 1,
    "grainEnabled": true,
    "grainScale": 1,
    "halationAmount": 1,
    "halationEnabled": false,
    "halationScale": 1,
    "highlightCMY": {
        "cyan": 0,
        "magenta": 0,
        "yellow": 0
    },
    "highlightGrade": 0,
    "highlights": 0,
    "masks": [
    ],
    "normalizeToBase": true,
    "outputColorSpace": "sRGB",
    "preflashExposure": 0,
    "preflashM": 0,
    "preflashY": 0,
    "printStock": "kodak_portra_endura",
    "rawAutoExposure": false,
    "scatterAmount": 1,
    "scatterScale": 1,
    "shadowCMY": {
        "cyan": 0,
        "magenta": 0,
        "yellow": 0
    },
    "shadowGrade": 0,
    "shadows": 0,
    "shoulder": 0,
    "shoulderTrim": {
        "blue": 0,
        "green": 0,
        "red": 0
    },
    "shoulderWidth": 1,
    "snap": 0,
    "snapTrim": {
        "blue": 0,
        "green": 0,
        "red": 0
    },
    "toe": 0,
    "toeTrim": {
        "blue": 0,
        "green": 0,
        "red": 0
    },
    "toeWidth": 1
}
)json";

// Each value traces back to one assignment in everyFieldChanged() or to the default of a nested
// member that it leaves alone; blending, for example, is 86 in the recipe's colorGrade but 50 in
// the mask's. Some values change form on the way: the gradient's shape 1 reads "oval", and the
// border's true reads "black". Spacing is part of the text: four spaces for each level and one
// list element per line, so a reformatting editor would break an exact match. A new key goes in at
// its sorted place, not at the end.
inline constexpr char everyFieldChangedJson[] = R"json(
{
    "aiDenoise": 26,
    "autoDensity": true,
    "autoExposure": false,
    "autoGrade": true,
    "border": {
        "color": "black",
        "frame": "Oak",
        "style": "gallery"
    },
    "brightness": 0.02,
    "calibration": {
        "blueHue": 5,
        "blueSaturation": 6,
        "greenHue": 3,
        "greenSaturation": 4,
        "redHue": 1,
        "redSaturation": 2,
        "shadowsTint": 7
    },
    "cameraProfile": "Camera Standard",
    "cameraSharpness": false,
    "channelMixer": [
        90,
        5,
        5,
        0,
        100,
        0,
        10,
        0,
        90
    ],
    "clarity": 35,
    "colorContrast": 39,
    "colorGrade": {
        "balance": 85,
        "blending": 86,
        "highlights": {
            "hue": 0,
            "luminance": 0,
            "saturation": 0
        },
        "midtones": {
            "hue": 120,
            "luminance": -84,
            "saturation": 83
        },
        "shadows": {
            "hue": 0,
            "luminance": 0,
            "saturation": 0
        }
    },
    "colorMix": {
        "hue": [
            0,
            62,
            0,
            0,
            0,
            0,
            0,
            0
        ],
        "luminance": [
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            64
        ],
        "saturation": [
            0,
            0,
            -63,
            0,
            0,
            0,
            0,
            0
        ]
    },
    "colorNoise": 66,
    "convertNegative": true,
    "couplersAmount": 1.4,
    "couplersDiffusion": 0.6,
    "couplersEnabled": false,
    "curves": {
        "blue": [
            {
                "x": 0,
                "y": 0
            },
            {
                "x": 1,
                "y": 1
            }
        ],
        "green": [
            {
                "x": 0,
                "y": 0
            },
            {
                "x": 1,
                "y": 1
            }
        ],
        "red": [
            {
                "x": 0,
                "y": 0
            },
            {
                "x": 1,
                "y": 1
            }
        ],
        "rgb": [
            {
                "x": 0,
                "y": 0.05
            },
            {
                "x": 1,
                "y": 0.95
            }
        ]
    },
    "defringe": {
        "edgeColor": 71,
        "edgeHalo": 70,
        "edgeWidth": 72,
        "greenAmount": 69,
        "greenHue": -11,
        "purpleAmount": 68,
        "purpleHue": 10
    },
    "dehaze": 34,
    "density": -0.3,
    "densityCurveGamma": 1.3,
    "digital": {
        "blacks": 0,
        "contrast": 87,
        "highlights": 0,
        "saturation": 0,
        "shadows": 0,
        "vibrance": 0,
        "whites": 0,
        "whitesRange": 88
    },
    "dust": {
        "amount": 28,
        "hair": 29,
        "seed": 7
    },
    "dynamicRange": {
        "amount": 45,
        "highlights": 46,
        "shadows": -47,
        "smartContrast": 48
    },
    "effects": {
        "bloom": {
            "amount": 100,
            "blend": "screen",
            "enabled": true,
            "haze": 0,
            "size": 45,
            "softness": 100,
            "threshold": 80
        },
        "glow": {
            "amount": 30,
            "enabled": true,
            "size": 40,
            "threshold": 50
        },
        "halation": {
            "amount": 40,
            "enabled": false,
            "haloOnly": false,
            "size": 52,
            "threshold": 83,
            "tint": {
                "b": 0.05,
                "g": 0.3,
                "r": 1
            }
        }
    },
    "exposureCharacter": 1.25,
    "exposureEV": 0.75,
    "exposureGradients": [
        {
            "enabled": true,
            "exposureEV": 0.5,
            "feather": 0.25,
            "id": "G1",
            "name": "Gradient",
            "points": [
                [
                    0.5,
                    0.3
                ],
                [
                    0.5,
                    0.55
                ]
            ],
            "shape": "oval"
        }
    ],
    "filmBasic": {
        "blacks": 0,
        "blacksRange": 50,
        "contrast": 0,
        "deepness": 0,
        "highlights": 0,
        "highlightsIntensity": 0,
        "highlightsRange": 50,
        "lightness": 0,
        "shadows": -89,
        "shadowsRange": 50,
        "whites": 0,
        "whitesRange": 50,
        "wideExposure": 0.9
    },
    "filmFormat": "120",
    "filmRecover": 49,
    "filmRecoverRange": 51,
    "filmStock": "fuji_velvia_50",
    "filmicHighlights": {
        "bloomReconstruct": 100,
        "fillAmount": 52,
        "fillHue": 210,
        "grayColorful": 100,
        "iterations": 3,
        "noise": 0.2,
        "structureTexture": 0,
        "threshold": 1.5,
        "transition": 3
    },
    "filterShiftM": -0.5,
    "filterShiftY": 0.4,
    "flashMask": {
        "enabled": true,
        "feather": 57,
        "range": 56,
        "smoothness": 58
    },
    "frameGeometry": {
        "aspect": "Original",
        "crop": [
            [
                0.1,
                0.2
            ],
            [
                0.5,
                0.6
            ]
        ],
        "customHeight": 1,
        "customWidth": 1,
        "mirrored": false,
        "quarterTurns": 0,
        "straighten": 3.5
    },
    "gamutCompress": false,
    "glareAmount": 0.24,
    "glareEnabled": true,
    "grade": 101,
    "gradeTrim": {
        "blue": 3,
        "green": 2,
        "red": 1
    },
    "grainAmount": 2.1,
    "grainEnabled": false,
    "grainScale": 2.2,
    "grainTone": 23,
    "halationAmount": 1.5,
    "halationEnabled": true,
    "halationHue": 20,
    "halationSaturation": 1.9,
    "halationScale": 1.6,
    "hdrTone": {
        "active": true,
        "auto": {
            "blacks": 0,
            "contrast": 0,
            "exposure": 0,
            "highlights": 0,
            "highlightsRange": 50,
            "midHighlights": 0,
            "shadows": 0,
            "whites": 73
        },
        "automatic": true,
        "merge": {
            "align": true,
            "baked": false,
            "darkBlend": 30,
            "deghost": 1,
            "edges": 50,
            "shadowNoise": 0.65,
            "sources": [
                "a.dng",
                "b.dng"
            ]
        },
        "values": {
            "blacks": 0,
            "contrast": 0,
            "exposure": 0.5,
            "highlights": 0,
            "highlightsRange": 50,
            "midHighlights": 0,
            "shadows": 0,
            "whites": 0
        }
    },
    "highlightCMY": {
        "cyan": -1,
        "magenta": -2,
        "yellow": -3
    },
    "highlightGrade": 3,
    "highlightRecovery": 33,
    "highlights": 0.06,
    "infrared": 21,
    "intensity": 80,
    "labPrinted": true,
    "labScan": "frontier",
    "lensCorrection": false,
    "lensFilter": "yellow",
    "lensProfile": "Some 50mm",
    "lensVignetting": 65,
    "localContrast": {
        "clarityRadius": 78,
        "fine": 77,
        "highlights": 76,
        "highlightsRadius": 82,
        "midtones": 75,
        "midtonesRadius": 81,
        "punchRadius": 79,
        "shadows": 74,
        "shadowsRadius": 80
    },
    "luminanceNoise": 67,
    "masks": [
        {
            "enabled": true,
            "feather": 0.04,
            "grade": 0,
            "id": "M1",
            "inverted": false,
            "look": {
                "basic": {
                    "blacks": 0,
                    "blacksRange": 50,
                    "contrast": 6,
                    "deepness": 0,
                    "highlights": 0,
                    "highlightsIntensity": 0,
                    "highlightsRange": 50,
                    "lightness": 0,
                    "shadows": 0,
                    "shadowsRange": 50,
                    "whites": 0,
                    "whitesRange": 50
                },
                "calibration": {
                    "blueHue": 0,
                    "blueSaturation": 0,
                    "greenHue": 0,
                    "greenSaturation": 0,
                    "redHue": 3,
                    "redSaturation": 0,
                    "shadowsTint": 0
                },
                "clarity": 20,
                "colorGrade": {
                    "balance": 0,
                    "blending": 50,
                    "highlights": {
                        "hue": 0,
                        "luminance": 0,
                        "saturation": 0
                    },
                    "midtones": {
                        "hue": 0,
                        "luminance": 0,
                        "saturation": 0
                    },
                    "shadows": {
                        "hue": 0,
                        "luminance": 0,
                        "saturation": 10
                    }
                },
                "colorMix": {
                    "hue": [
                        5,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0
                    ],
                    "luminance": [
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0
                    ],
                    "saturation": [
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0
                    ]
                },
                "curves": {
                    "blue": [
                        {
                            "x": 0,
                            "y": 0
                        },
                        {
                            "x": 1,
                            "y": 1
                        }
                    ],
                    "green": [
                        {
                            "x": 0,
                            "y": 0
                        },
                        {
                            "x": 1,
                            "y": 1
                        }
                    ],
                    "red": [
                        {
                            "x": 0,
                            "y": 0
                        },
                        {
                            "x": 1,
                            "y": 1
                        }
                    ],
                    "rgb": [
                        {
                            "x": 0,
                            "y": 0
                        },
                        {
                            "x": 1,
                            "y": 1
                        }
                    ]
                },
                "edges": {
                    "color": 0,
                    "halo": 12,
                    "width": 50
                },
                "effects": {
                    "bloom": {
                        "amount": 100,
                        "blend": "lighten",
                        "enabled": true,
                        "haze": 0,
                        "size": 45,
                        "softness": 100,
                        "threshold": 80
                    },
                    "glow": {
                        "amount": 30,
                        "enabled": false,
                        "size": 40,
                        "threshold": 50
                    },
                    "halation": {
                        "amount": 40,
                        "enabled": false,
                        "haloOnly": false,
                        "size": 52,
                        "threshold": 83,
                        "tint": {
                            "b": 0.05,
                            "g": 0.3,
                            "r": 1
                        }
                    }
                },
                "punch": 21
            },
            "name": "Mask",
            "points": [
                [
                    0.1,
                    0.1
                ],
                [
                    0.9,
                    0.1
                ],
                [
                    0.5,
                    0.9
                ]
            ],
            "shape": "polygon",
            "stops": 0.5
        }
    ],
    "noFilm": true,
    "noiseReduction": false,
    "normalizeToBase": false,
    "outputColorSpace": "Display P3",
    "panelsOff": [
        "Vignette",
        "Dehaze"
    ],
    "parametricCurve": {
        "darks": 0,
        "highlights": 0,
        "lights": 12,
        "shadows": 0,
        "split1": 25,
        "split2": 55,
        "split3": 75
    },
    "polarizer": 31,
    "polarizerHalo": 32,
    "preflashExposure": 0.11,
    "preflashM": 0.13,
    "preflashY": 0.12,
    "printStock": "fuji_crystal_archive",
    "processingTemperature": 21.5,
    "punch": 38,
    "rawAutoExposure": true,
    "rawAutoMatch": false,
    "rawCurves": {
        "blue": [
            {
                "x": 0,
                "y": 0
            },
            {
                "x": 1,
                "y": 1
            }
        ],
        "green": [
            {
                "x": 0,
                "y": 0
            },
            {
                "x": 1,
                "y": 1
            }
        ],
        "red": [
            {
                "x": 0,
                "y": 0
            },
            {
                "x": 0.5,
                "y": 0.6
            },
            {
                "x": 1,
                "y": 1
            }
        ],
        "rgb": [
            {
                "x": 0,
                "y": 0
            },
            {
                "x": 1,
                "y": 1
            }
        ]
    },
    "rawDemosaic": "rcd",
    "rawHighlights": "filmic",
    "recoveryMask": {
        "enabled": true,
        "feather": 60,
        "range": 59,
        "smoothness": 61
    },
    "removeChromaticAberration": true,
    "saturation": 37,
    "scanCorrection": {
        "contrast": 3,
        "cyan": -1,
        "density": 1,
        "magenta": 2,
        "saturation": -3,
        "yellow": -2
    },
    "scanFilm": true,
    "scatterAmount": 1.7,
    "scatterScale": 1.8,
    "shadowCMY": {
        "cyan": 1,
        "magenta": 2,
        "yellow": 3
    },
    "shadowGrade": -4,
    "shadows": -0.05,
    "sharpening": {
        "amount": 53,
        "highPass": 55,
        "highPassRadius": 5,
        "highPassSoft": true,
        "masking": 54,
        "radius": 1.5
    },
    "shoulder": 0.08,
    "shoulderTrim": {
        "blue": -0.3,
        "green": -0.2,
        "red": -0.1
    },
    "shoulderWidth": 1.2,
    "skinTone": {
        "chroma": 0.1,
        "hue": 40,
        "hueUniformity": 41,
        "lightness": 0.7,
        "lightnessEven": 44,
        "lightnessUniformity": 43,
        "picked": true,
        "range": 35,
        "saturationUniformity": 42
    },
    "slideFade": 27,
    "slideScanner": "coolscan",
    "snap": 0.09,
    "snapTrim": {
        "blue": 0.03,
        "green": 0.02,
        "red": 0.01
    },
    "spots": [
        {
            "feather": 0.4,
            "mode": "heal",
            "radius": 0.015,
            "sx": 0.5,
            "sy": 0.5,
            "x": 0.25,
            "y": 0.5
        }
    ],
    "toe": 0.07,
    "toeTrim": {
        "blue": 0.3,
        "green": 0.2,
        "red": 0.1
    },
    "toeWidth": 1.1,
    "toneMapper": "agx",
    "vibrance": 36,
    "vignette": -30,
    "vignetteFeather": 32,
    "vignetteMidpoint": 31
}
)json";
