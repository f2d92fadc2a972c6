#include "ui/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>

namespace theme {
namespace {

// Fusion, answering as Fusion does; a style of our own so that the
// application owns it.
class TipStyle : public QProxyStyle {
public:
    TipStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
};

// Swallows every tooltip request: controls that offer help read their tooltip
// texts themselves and show them their own way.
class TipFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

bool hasFamily(const QString &family)
{
    return QFontDatabase::families().contains(family);
}

QFont withPixelSize(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    return font;
}

const char *const kStyleSheet = R"(
        QToolTip { color: #e6e6e6; background: #323232; border: 1px solid #4a4a4a; padding: 4px; }
        QScrollArea { border: none; }
        QComboBox { padding: 2px 8px; min-height: 18px; }
        QMenu { padding: 4px; }
        QMenu::item { padding: 4px 22px 4px 18px; border-radius: 4px; }
        QMenu::item:selected { background: %1; color: %2; }
        QMenu::item:disabled { color: #8a8a8a; font-weight: 600; }
        QMenu::item:disabled:selected { background: transparent; color: #8a8a8a; }
        QMainWindow::separator { background: #111111; width: 3px; height: 3px; }
        QMainWindow::separator:hover { background: %1; }
)";

QPalette darkPalette()
{
    QPalette palette = QApplication::palette(); // the style's own, as the base
    const auto set = [&palette](QPalette::ColorRole role, const QColor &color) {
        palette.setBrush(role, QBrush(color));
    };
    set(QPalette::Window, QColor(30, 30, 30));
    set(QPalette::WindowText, QColor(230, 230, 230));
    set(QPalette::Base, QColor(24, 24, 24));
    set(QPalette::AlternateBase, QColor(44, 44, 44));
    set(QPalette::ToolTipBase, QColor(50, 50, 50));
    set(QPalette::ToolTipText, QColor(230, 230, 230));
    set(QPalette::PlaceholderText, QColor(110, 110, 110));
    set(QPalette::Text, QColor(230, 230, 230));
    set(QPalette::Button, QColor(52, 52, 52));
    set(QPalette::ButtonText, QColor(230, 230, 230));
    set(QPalette::BrightText, Qt::white);
    set(QPalette::Light, QColor(70, 70, 70));
    set(QPalette::Midlight, QColor(60, 60, 60));
    set(QPalette::Mid, QColor(44, 44, 44));
    set(QPalette::Dark, QColor(20, 20, 20));
    set(QPalette::Shadow, Qt::black);
    set(QPalette::Highlight, accentColor());
    set(QPalette::HighlightedText, darkColor());
    set(QPalette::Link, accentColor().lighter(125));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setBrush(QPalette::Disabled, role, QBrush(faintTextColor()));
    return palette;
}

} // namespace

void install(QApplication &app)
{
    // Qt 6.4 has no colour-scheme request; the palette below is dark whatever
    // the desktop's own setting.
    QApplication::setStyle(new TipStyle);
    app.installEventFilter(new TipFilter(&app));
    QApplication::setPalette(darkPalette());

    QFont font = QApplication::font();
    if (hasFamily(QStringLiteral("Segoe UI")))
        font.setFamily(QStringLiteral("Segoe UI"));
    font.setPixelSize(12);
    QApplication::setFont(font);

    app.setStyleSheet(QString::fromLatin1(kStyleSheet).arg(accentColor().name(), darkColor().name()));
}

QColor panelColor()
{
    return {38, 38, 38};
}
QColor textColor()
{
    return {230, 230, 230};
}
QColor dimTextColor()
{
    return {160, 160, 160};
}
QColor faintTextColor()
{
    return {110, 110, 110};
}
QColor accentColor()
{
    return {250, 183, 0};
}
QColor darkColor()
{
    return {24, 24, 24};
}
QColor switchOnColor()
{
    return {226, 35, 26};
}
QColor separatorColor()
{
    return {255, 255, 255, 26};
}

QFont bodyFont()
{
    return withPixelSize(QApplication::font(), 12);
}

QFont smallFont()
{
    return withPixelSize(QApplication::font(), 11);
}

QFont captionFont()
{
    QFont font = withPixelSize(QApplication::font(), 11);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

QFont headingFont()
{
    QFont font = bodyFont();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont monoFont(int pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (hasFamily(QStringLiteral("Cascadia Mono")))
        font.setFamily(QStringLiteral("Cascadia Mono"));
    else if (hasFamily(QStringLiteral("Consolas")))
        font.setFamily(QStringLiteral("Consolas"));
    return withPixelSize(font, pixelSize);
}

} // namespace theme
