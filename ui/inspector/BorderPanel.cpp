// "Border": a mat round the print, a real frame scan round the picture, or
// both. The frame list comes from the print frames registry.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "film/frames/FrameRegistry.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/Section.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// Rebuilds the list from the frames registered at this moment, so it can be called again after the
// registry has been reloaded. Clearing the list also loses the entry shown, and the caller has to
// see that the refreshers run afterwards to put it back.
void Inspector::fillFrames(Choice *choice)
{
    // Emptying and filling the list must not reach the chosen handler, which would write a frame
    // nobody picked into the recipe.
    const QSignalBlocker block(choice);
    choice->clear();
    choice->addItem(QStringLiteral("None"), QString());
    const std::vector<PrintFrame> frames = registeredFrames();
    // Sorts a frame by how its name begins, ignoring case, and returns an index into titles. A
    // name such as "120 rough" gives 1 and lands under "120 film"; a name with neither prefix
    // gives 2, the print borders.
    const auto groupOf = [](const std::string &name) {
        const QString n = QString::fromStdString(name);
        if (n.startsWith(QLatin1String("35mm"), Qt::CaseInsensitive))
            return 0;
        if (n.startsWith(QLatin1String("120"), Qt::CaseInsensitive))
            return 1;
        return 2;
    };
    const char *titles[] = {"35mm film", "120 film", "Print borders"};
    // One pass over all frames for each group, so frames keep the registry's order within their
    // group. The bound must match the number of titles and the values groupOf returns.
    for (int g = 0; g < 3; ++g) {
        bool first = true;
        for (const PrintFrame &f : frames) {
            if (groupOf(f.name) != g)
                continue;
            // The heading waits for the first frame of its group, so a group without frames leaves
            // no empty heading behind.
            if (first)
                choice->addHeading(QString::fromLatin1(titles[g]));
            first = false;
            const QString name = QString::fromStdString(f.name);
            // The name serves as both label and stored value. A recipe therefore refers to its
            // frame by name, and a frame registered under a different name no longer matches it.
            choice->addItem(name, name);
        }
    }
}

namespace {

// The Border section.
class BorderPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

void BorderPanel::build()
{
    Section *s = addSection(
        QStringLiteral("Border"),
        QStringLiteral("A mat round the print, or a real frame scan, on screen and in the export."), true);
    QVBoxLayout *body = s->contentLayout();

    auto *style = new Segmented({QStringLiteral("None"), QStringLiteral("Thin"), QStringLiteral("Gallery"),
                                 QStringLiteral("Square")});
    style->setToolTip(QStringLiteral(
        "Thin: an even edge, 2 % of the long side. Gallery: a museum mat, wide all round and deeper below. "
        "Square: the print in the middle of a square sheet, for posting where pictures show square. The "
        "export "
        "is the print with its border; the crop stays as it is."));
    // The position in the row is stored directly as the style, so Gallery, the third label, is
    // stored as 2. The labels must stay in the order of the style numbers, and a further style
    // needs a higher upper limit in the clamp as well.
    connect(style, &Segmented::chosen, this,
            [this](int id) { edit([id](Recipe &r) { r.border.style = std::clamp(id, 0, 3); }); });
    body->addWidget(labelledRow(QStringLiteral("Style"), style));

    auto *frame = new Choice(QStringLiteral("Frame"));
    frame->setToolTip(QStringLiteral("A real scan round the picture: a film's edge, with its rebate and edge "
                                     "printing, or a darkroom print's "
                                     "border. The picture fills the frame's window, cut to its shape, so a "
                                     "square 120 frame wants a 1:1 crop "
                                     "to choose what shows. A mat, if chosen, goes round the frame. Add your "
                                     "own scans to the frames folder: "
                                     "PNG, JPEG or WebP, the window transparent or white."));
    fillFrames(frame);
    connect(frame, &Choice::chosen, this, [this](const QVariant &value) {
        edit([&](Recipe &r) { r.border.frame = value.toString().toStdString(); });
    });
    body->addWidget(frame);

    auto *links = new QWidget;
    auto *linksLayout = new QHBoxLayout(links);
    linksLayout->setContentsMargins(0, 0, 0, 0);
    auto *open = new LinkButton(QStringLiteral("Open frames folder"));
    open->setToolTip(QStringLiteral("Where your own frame scans go."));
    connect(open, &QPushButton::clicked, this, [] {
        const QString folder = framesFolder();
        // Creates the folder with any missing parents and does nothing if it is already there, so
        // there is a folder to open even before the first scan has been added.
        QDir().mkpath(folder);
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    auto *again = new LinkButton(QStringLiteral("Look again"));
    again->setToolTip(QStringLiteral("Finds frames added to the folder since Halvex started."));
    // The order matters. The registry is loaded first because fillFrames reads from it, and the
    // refresh comes last because refilling has cleared the list's selection, which the refresher
    // below sets again from the recipe.
    connect(again, &QPushButton::clicked, this, [this, frame] {
        loadFrames(frameFolders());
        fillFrames(frame);
        inspector.refresh();
    });
    linksLayout->addWidget(open);
    linksLayout->addWidget(again);
    linksLayout->addStretch(1);
    body->addWidget(links);

    auto *colour = new Segmented({QStringLiteral("White"), QStringLiteral("Black")});
    colour->setToolTip(QStringLiteral("The mat's color: paper white, or black."));
    connect(colour, &Segmented::chosen, this, [this](int id) {
        // Both changes are made in one edit. With the style at None, a click on Black stores the
        // colour and the thin mat together; a mat already chosen keeps its style.
        edit([id](Recipe &r) {
            r.border.color = id == 1;
            // A colour chosen without a mat shows one.
            if (r.border.style == Recipe::Border::None)
                r.border.style = Recipe::Border::Thin;
        });
    });
    body->addWidget(labelledRow(QStringLiteral("Color"), colour));

    // Shows the stored border in all three controls. The colour is shown even when the style is
    // None, since it stays in the recipe without a mat.
    refreshers.push_back([this, style, frame, colour] {
        const Recipe::Border &b = document.currentLook().recipe.border;
        style->setCurrent(b.style);
        {
            const QSignalBlocker block(frame);
            frame->setValue(QString::fromStdString(b.frame));
        }
        colour->setCurrent(b.color ? 1 : 0);
    });
}

void Inspector::buildBorder()
{
    (new BorderPanel(*this))->build();
}
