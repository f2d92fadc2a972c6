#pragma once
// The exposure a gradient's row shows: "+0.00 EV", "+1.25 EV", "-0.50 EV".
#include <QString>

QString gradientExposureText(double ev);
