#pragma once
// Detail records of a recipe: fringe removal with edge clean-up, and tonal
// local contrast.

struct Defringe {
    double purpleAmount = 0;
    double purpleHue = 0;
    double greenAmount = 0;
    double greenHue = 0;
    double edgeHalo = 0;
    double edgeColor = 0;
    double edgeWidth = 50;

    bool operator==(const Defringe &) const = default;
};

struct LocalContrast {
    double shadows = 0;
    double midtones = 0;
    double highlights = 0;
    double fine = 0;
    double clarityRadius = 50;
    double punchRadius = 50;
    double shadowsRadius = 50;
    double midtonesRadius = 50;
    double highlightsRadius = 50;

    bool operator==(const LocalContrast &) const = default;
};
