// The header above the panel: the RAW Edit / Film Edit switch, the histogram
// with its choice, the clipping switch and the line of photo facts.
#include "ui/inspector/Inspector.h"
#include "ui/inspector/PhotoFacts.h"

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "ui/Choice.h"
#include "ui/HistogramView.h"
#include "ui/PanelParts.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// One entry of the histogram choice: label is the text the user sees, value is the word kept in
// the settings.
struct HistogramShow {
    const char *label;
    const char *value;
};
// The values are saved in the settings and compared as text in applyHistogramShows. Changing one
// here alone would make the comparison miss it, and the view would fall back to mode 0.
const HistogramShow histogramShowChoices[] = {
    {"RGB", "rgb"}, {"Luma", "luma"}, {"RGB and luma", "both"}, {"Off", "off"}};

// Brings the view and the choice in line with the saved setting, "rgb" if there is none. "both"
// gives a visible view in mode 2, "luma" mode 1, and "off" a hidden view. A word it does not know
// leaves the view visible in mode 0.
void applyHistogramShows(HistogramView *view, Choice *choice)
{
    const QString s =
        appSettings()->value(QStringLiteral("histogram/shows"), QStringLiteral("rgb")).toString();
    choice->setValue(s);
    view->setVisible(s != QLatin1String("off"));
    view->setMode(s == QLatin1String("luma") ? 1 : s == QLatin1String("both") ? 2 : 0);
}

} // namespace

// Makes the header widget and fills it from top to bottom. The histogram view has to be made
// before applyHistogramShows is called on it. The mode switch and the clipping toggle follow the
// document through refreshers, while the histogram choice follows the application's settings.
void Inspector::buildHeader()
{
    header = new QWidget;
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(10, 8, 10, 4);
    layout->setSpacing(6);

    auto *modes = new Segmented({QStringLiteral("RAW Edit"), QStringLiteral("Film Edit")});
    modes->setObjectName(QStringLiteral("editModes"));
    modes->setToolTip(QStringLiteral(
        "RAW Edit develops the RAW as a RAW developer would: white balance, the Basic panel, Presence and "
        "Sharpening, with the crop, masks, curves and effects. Film Edit runs it through the chosen film and "
        "paper, with the darkroom's panels. Each picture keeps its own, and the film chosen is kept for when "
        "you "
        "come back to it."));
    // Segment 0 is RAW Edit, which the recipe records as noFilm. The refresher on the next line
    // makes the opposite translation, so reordering the segments means changing both.
    connect(modes, &Segmented::chosen, this, [this](int index) { document.setNoFilm(index == 0); });
    refreshers.push_back([this, modes] { modes->setCurrent(document.currentLook().recipe.noFilm ? 0 : 1); });
    layout->addWidget(modes);

    histogramView = new HistogramView;
    histogramView->setFixedHeight(84);
    layout->addWidget(histogramView);

    auto *shows = new Choice(QStringLiteral("Histogram"));
    shows->setObjectName(QStringLiteral("histogramShows"));
    shows->setToolTip(
        QStringLiteral("The histogram at the top of the panel: red, green and blue, the picture's "
                       "lightness (luma), both, or hidden."));
    for (const HistogramShow &c : histogramShowChoices)
        shows->addItem(QString::fromLatin1(c.label), QString::fromLatin1(c.value));
    // The order matters: applyHistogramShows reads the choice back from the settings, so it must
    // be saved first, and updateHistograms asks the view whether its mode draws luma, so the mode
    // must be set before it counts.
    connect(shows, &Choice::chosen, this, [this, shows](const QVariant &value) {
        appSettings()->setValue(QStringLiteral("histogram/shows"), value.toString());
        applyHistogramShows(histogramView, shows);
        updateHistograms();
    });
    layout->addWidget(shows);
    // Restores the saved choice when the panel is built. This sets just the mode and the
    // visibility; the counts come from updateHistograms.
    applyHistogramShows(histogramView, shows);

    auto *clipping = new ToggleRow(QStringLiteral("Show clipping (J)"));
    clipping->setToolTip(QStringLiteral(
        "Marks on the picture where it clips: highlights gone to pure white in red, shadows gone to pure "
        "black "
        "in blue, so you can see what Exposure, Highlights, Whites, Shadows and Blacks are pushing out. On "
        "screen only; exports are never marked. Also View › Show Clipping, or the J key."));
    connect(clipping, &ToggleRow::toggled, this, [this](bool on) { document.setShowClipping(on); });
    refreshers.push_back([this, clipping] { clipping->setChecked(document.showClippingOn()); });
    layout->addWidget(clipping);

    auto *info = new QLabel;
    info->setObjectName(QStringLiteral("photoInfo"));
    // photoInfoHtml returns markup, so the format is fixed instead of being guessed from the text.
    info->setTextFormat(Qt::RichText);
    info->setWordWrap(true);
    info->setFont(theme::smallFont());
    info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    info->setContentsMargins(2, 2, 2, 0);
    layout->addWidget(info);
}

// Hands the view the document's ready print counts, then the luma counts. An empty list in the
// modes without luma replaces counts left from an earlier picture.
void Inspector::updateHistograms()
{
    histogramView->setCounts(document.histogramCounts().print);
    // Luma is counted only for a mode that draws it, not for every preview
    // of a drag in the others; choosing such a mode counts it then.
    histogramView->setLumaCounts(histogramView->showsLuma() ? lumaCounts(document.image())
                                                            : QList<quint32>());
}

void Inspector::updatePhotoInfo(QLabel *label)
{
    const auto &shown = document.shown();
    // With no picture shown there is nothing to read the facts from, so the label is hidden before
    // shown is dereferenced. The show at the end brings it back for the next picture.
    if (!shown) {
        label->hide();
        return;
    }
    const LoadedPicture &p = shown->loaded;
    // The facts are matched by position, so their order here must follow PhotoFacts. The camera
    // comes from the document, the rest from the loaded picture.
    PhotoFacts facts{document.camera(), p.lens, p.iso, p.aperture, p.shutter, p.focal, p.focal35, p.taken};
    label->setText(photoInfoHtml(facts, document.currentFile()));
    label->show();
}
