#pragma once
// Texts shown as they are in menus, check boxes and buttons, where Qt takes
// a lone "&" for a keyboard mnemonic: "Film & Paper" would read "Film _Paper".

#include <QString>

inline QString literalText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
