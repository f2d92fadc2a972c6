// The tool tabs: which tabs list each section, the filter that lists one
// tab (narrowed to the mask sections while a mask is edited), and the tab
// bar with its drawn icons and remembered order.
#include "ui/inspector/Inspector.h"

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTabBar>

#include <cmath>
#include <map>

namespace {

// The text of one tab. The strings are literals, read as Latin-1 wherever they are shown, so they
// must stay within that set.
struct ToolTab {
    const char *name;
    const char *tooltip;
};
// The place in this array is the tab's id. The same number picks the icon in tabIcon(), the bit in
// sectionTabs() and the entry in the saved order, so moving a row here changes the meaning of all
// three. buildTabBar() also counts on the ids running from 0 to 5.
const ToolTab toolTabs[6] = {
    {"All", "Every tool, in the panel's order"},
    {"Film", "The film and paper, the film's character, bloom and glow"},
    {"Crop", "Crop, turn and level, and the border"},
    {"Color", "Filtration, the color mixer, color grading, calibration"},
    {"Light", "Exposure, the print's tone and contrast, highlights, dehaze, dodge and burn"},
    {"Presets", "The saved looks, Halvex's and yours, by kind"},
};

QIcon tabIcon(int id)
{
    // Forty pixels at a ratio of 2 give a drawing area of 20 by 20 units, which all the
    // coordinates below use. The icons stay sharp on dense screens.
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(214, 214, 214);
    p.setPen(QPen(grey, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (id) {
    case 0:
        for (QPointF at : {QPointF(3, 3), QPointF(11, 3), QPointF(3, 11), QPointF(11, 11)})
            p.drawRoundedRect(QRectF(at, QSizeF(6, 6)), 1.2, 1.2);
        break;
    case 1:
        p.drawRoundedRect(QRectF(3, 4, 14, 12), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(grey);
        // Two rows of four small squares, at x = 4.5, 7.7, 10.9 and 14.1, along the upper and
        // lower edges of the frame.
        for (int k = 0; k < 4; ++k)
            for (double y : {5.5, 12.9})
                p.drawRect(QRectF(4.5 + 3.2 * k, y, 1.6, 1.6));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(grey, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.drawRect(QRectF(6, 8.5, 8, 3));
        break;
    case 2:
        p.drawLine(QPointF(6, 2), QPointF(6, 14));
        p.drawLine(QPointF(6, 14), QPointF(18, 14));
        p.drawLine(QPointF(2, 6), QPointF(14, 6));
        p.drawLine(QPointF(14, 6), QPointF(14, 18));
        break;
    case 3:
        p.setPen(Qt::NoPen);
        // An alpha of 200 lets the three discs show through one another where they overlap.
        p.setBrush(QColor(230, 80, 80, 200));
        p.drawEllipse(QPointF(10, 7.5), 4.6, 4.6);
        p.setBrush(QColor(90, 200, 110, 200));
        p.drawEllipse(QPointF(7, 12.5), 4.6, 4.6);
        p.setBrush(QColor(90, 140, 240, 200));
        p.drawEllipse(QPointF(13, 12.5), 4.6, 4.6);
        break;
    case 4: {
        p.drawEllipse(QPointF(10, 10), 4, 4);
        p.setBrush(grey);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
        // at 90 degrees and sweeping 180 fills the left half of the disc.
        p.drawPie(QRectF(6, 6, 8, 8), 90 * 16, 180 * 16);
        // Eight rays, 45 degrees apart, each from radius 6.3 to 8.6. The sine is subtracted
        // because y grows downwards.
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4;
            p.drawLine(QPointF(10 + 6.3 * std::cos(a), 10 - 6.3 * std::sin(a)),
                       QPointF(10 + 8.6 * std::cos(a), 10 - 8.6 * std::sin(a)));
        }
        break;
    }
    // The icon for id 5. The first card is only an outline; the next two are filled with a dark
    // colour, so that each covers the lines of the card behind it.
    default:
        p.drawRoundedRect(QRectF(7, 3, 10, 8), 1.2, 1.2);
        p.setBrush(QColor(38, 38, 38));
        p.drawRoundedRect(QRectF(5, 6, 10, 8), 1.2, 1.2);
        p.drawRoundedRect(QRectF(3, 9, 10, 8), 1.2, 1.2);
        break;
    }
    return QIcon(QPixmap::fromImage(img));
}

} // namespace

// Names in id order, whatever order the user has dragged the tabs into.
QStringList toolTabNames()
{
    QStringList names;
    for (const ToolTab &tab : toolTabs)
        names << QString::fromLatin1(tab.name);
    return names;
}

// Bit n is set when the tab with id n lists the section. 20 is 4 + 16, bits 2 and 4, so Crop and
// Light; 62 sets bits 1 to 5. Bit 0 is not used, because showTab() lists every section under All
// without asking here.
unsigned sectionTabs(const QString &key)
{
    static const std::map<QString, unsigned> table{
        {QStringLiteral("Presets"), 32},
        {QStringLiteral("Profile"), 8},
        {QStringLiteral("Crop & Straighten"), 4},
        {QStringLiteral("Lens Corrections"), 4},
        {QStringLiteral("Edge Cleanup"), 20},
        {QStringLiteral("HDR Tone"), 16},
        {QStringLiteral("Noise Reduction"), 16},
        {QStringLiteral("AI Noise Removal"), 16},
        {QStringLiteral("Spot Removal"), 20},
        {QStringLiteral("Border"), 4},
        {QStringLiteral("Film & Paper"), 2},
        {QStringLiteral("Film Character"), 2},
        {QStringLiteral("Bloom & Glow"), 2},
        {QStringLiteral("Negative Exposure"), 18},
        {QStringLiteral("Basic"), 24},
        {QStringLiteral("Graduated Exposure"), 16},
        {QStringLiteral("The Print (Curves+)"), 16},
        {QStringLiteral("Parametric Curve"), 16},
        {QStringLiteral("Shadows & Highlights"), 16},
        {QStringLiteral("Highlight Recovery"), 16},
        {QStringLiteral("Dehaze"), 16},
        {QStringLiteral("Dynamic Range"), 16},
        {QStringLiteral("Presence"), 24},
        {QStringLiteral("Effects"), 16},
        {QStringLiteral("White Balance"), 26},
        {QStringLiteral("Sharpening"), 16},
        {QStringLiteral("Dodge & Burn"), 16},
        {QStringLiteral("Vignette"), 16},
        {QStringLiteral("Smart Vignette"), 16},
        {QStringLiteral("Color"), 8},
        {QStringLiteral("Color Mixer"), 8},
        {QStringLiteral("Color Grading"), 8},
        {QStringLiteral("Calibration"), 8},
        {QStringLiteral("Channel Mixer"), 8},
        {QStringLiteral("Skin Tone"), 8},
        {QStringLiteral("History"), 62},
    };
    // An unknown key belongs to no tab and is then found only under All. A new or renamed section
    // needs its exact key in the table.
    const auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
}

// The sections that can be listed while a mask is edited. The texts are compared with
// Section::key(), so they must match it exactly.
const QStringList &maskSections()
{
    static const QStringList list{
        QStringLiteral("Dodge & Burn"), QStringLiteral("Basic"),        QStringLiteral("Presence"),
        QStringLiteral("Effects"),      QStringLiteral("Color Mixer"),  QStringLiteral("Color Grading"),
        QStringLiteral("Calibration"),  QStringLiteral("Bloom & Glow"), QStringLiteral("Edge Cleanup")};
    return list;
}

void Inspector::showTab(int id)
{
    // Listing a tab's sections drops the panel search's filter: its text goes too.
    if (searchBox && !searchBox->text().isEmpty()) {
        // Clearing the box would otherwise send its change signal and set off whatever listens to
        // it while the tab is being listed. The marks are therefore dropped directly.
        const QSignalBlocker quiet(searchBox);
        searchBox->clear();
        dropSearchMarks();
    }
    // An edited mask overrides the tab: the same sections are then listed whichever id is passed
    // in.
    const bool masked = maskEdited();
    for (QObject *child : container->children()) {
        // The container has other children too, such as its layout; the cast gives null for those
        // and they are skipped.
        auto *s = qobject_cast<Section *>(child);
        if (!s)
            continue;
        // The shift binds before the &. For Basic, 24 >> 4 is 1, so Light lists it, while 24 >> 1
        // is 12, whose lowest bit is 0, so Film does not.
        const bool listed =
            masked ? maskSections().contains(s->key()) : id == 0 || (sectionTabs(s->key()) >> id & 1u) != 0;
        s->setListed(listed);
        if (id == 5 && s->key() == QLatin1String("Presets"))
            s->setExpanded(true);
    }
    verticalScrollBar()->setValue(0);
}

void Inspector::buildTabBar(QBoxLayout *row)
{
    tabBar = new QTabBar;
    tabBar->setMovable(true);
    tabBar->setExpanding(true);
    tabBar->setDrawBase(false);
    tabBar->setDocumentMode(true);
    tabBar->setIconSize(QSize(18, 18));
    tabBar->setFont(theme::smallFont());
    tabBar->setUsesScrollButtons(false);
    tabBar->setStyleSheet(
        QStringLiteral(
            "QTabBar::tab { background: transparent; color: #a8a8a8; padding: 5px 2px 6px 2px; margin: 0 "
            "1px; border: none; border-bottom: 2px solid transparent; min-width: 44px; }QTabBar::tab:hover "
            "{ color: #e0e0e0; }QTabBar::tab:selected { color: white; border-bottom: 2px solid %1; }")
            .arg(theme::accentColor().name()));

    // The saved order comes first, then the ids it lacks, so each tab appears exactly once
    // whatever was stored. "5,1,1,9" gives 5, 1, 0, 2, 3, 4: the second 1 is a duplicate and 9 is
    // out of range.
    std::vector<int> order;
    const QStringList parts = appSettings()
                                  ->value(QStringLiteral("toolCollections"), QString())
                                  .toString()
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int id = part.toInt();
        if (id >= 0 && id <= 5 && std::find(order.begin(), order.end(), id) == order.end())
            order.push_back(id);
    }
    for (int id = 0; id <= 5; ++id)
        if (std::find(order.begin(), order.end(), id) == order.end())
            order.push_back(id);
    for (int id : order) {
        const int i = tabBar->addTab(tabIcon(id), QString::fromLatin1(toolTabs[id].name));
        // The id travels with the tab. Positions change when tabs are dragged, so the handlers
        // read this data and not the index.
        tabBar->setTabData(i, id);
        tabBar->setTabToolTip(i, QString::fromLatin1(toolTabs[id].tooltip) +
                                     QStringLiteral(". Drag to reorder."));
    }
    row->addWidget(tabBar, 1);

    // This signal also comes for the tab that is already current, which a change of tab would not
    // report. It is what lets a click on that tab leave a user panel. An index below 0 means that
    // the click hit no tab.
    connect(tabBar, &QTabBar::tabBarClicked, this, [this](int i) {
        if (i < 0 || shownUserPanel < 0)
            return;
        clearUserPanel();
        showTab(tabBar->tabData(i).toInt());
    });
    // Rewrites the whole order after a move, as ids from left to right, in the form that is read
    // back above.
    connect(tabBar, &QTabBar::tabMoved, this, [this] {
        QStringList ids;
        for (int i = 0; i < tabBar->count(); ++i)
            ids << QString::number(tabBar->tabData(i).toInt());
        appSettings()->setValue(QStringLiteral("toolCollections"), ids.join(QLatin1Char(',')));
    });
}
