// The filmstrip's construction, header bar and view choices.
#include "ui/library/Filmstrip.h"

#include "library/SearchQuery.h"
#include "library/ThumbnailModel.h"
#include "library/collections/Store.h"
#include "platform/AppSettings.h"
#include "platform/TestSwitches.h"
#include "ui/Theme.h"
#include "ui/library/HeaderFit.h"
#include "ui/library/LoadingMark.h"
#include "ui/library/StatusLine.h"
#include "ui/library/StripView.h"
#include "ui/library/TileDelegate.h"
#include "ui/library/TilePainting.h"
#include "ui/library/ViewFilters.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by the header's plain buttons and used as the base of the Filters button's style. The
// menu indicator is hidden because the button texts carry their own arrow.
const char *sortButtonStyle =
    "QToolButton { background: #2c2c2c; color: #b8b8b8; border: 1px solid #444; padding: 1px "
    "9px; border-radius: 5px; }QToolButton:hover { background: #383838; "
    "}QToolButton::menu-indicator { image: none; width: 0; }";

QString accentName()
{
    return theme::accentColor().name();
}

// Takes no focus, so a click in the header does not take the keyboard away from the pictures.
QToolButton *headerButton(const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::smallFont());
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A disc 10 pixels wide leaves one pixel on each side for its smoothed edge. The fill comes first
// because a new pixmap's content is undefined.
QIcon labelIcon(const QString &name)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(xmp::labelColor(name));
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(pixmap);
}

// The position in this list is the number kept in order_ and in the settings. Moving an entry
// would change what a stored choice means; a new one also needs a text in updateSortButton and a
// higher limit where the constructor clamps the setting.
const QStringList &sortNames()
{
    static const QStringList names{"File Name",
                                   "Edited First",
                                   "Unedited First",
                                   "Capture Time, Oldest First",
                                   "Capture Time, Newest First",
                                   "Star Rating, Highest First",
                                   "Star Rating, Lowest First",
                                   "Color Label"};
    return names;
}

} // namespace

// Order matters here: the model comes first because the header's status text reads it, then the
// settings that give the buttons their state, then the column layout that buildHeader adds to. The
// alive_ flag is shared, so whoever holds a copy can still read it after the strip is gone.
Filmstrip::Filmstrip(QWidget *parent) : QWidget(parent), alive_(std::make_shared<std::atomic<bool>>(true))
{
    model_ = new thumbs::ThumbnailModel(this);
    // Starting a running timer begins its 140 ms anew, so a quick series of starts leads to one
    // call of openTimerFired.
    openTimer_ = new QTimer(this);
    openTimer_->setSingleShot(true);
    openTimer_->setInterval(140);
    // The cache is shared by the whole application and its limit counts kilobytes: 262144 is 256
    // MB. A limit that is already higher is kept.
    QPixmapCache::setCacheLimit(std::max(QPixmapCache::cacheLimit(), 262144));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(26, 26, 26));
    setPalette(palette);

    // The numbers are clamped because they serve as button ids and list positions; a stored order
    // of 12 becomes 7, and text that is no number reads as 0.
    AppSettings *settings = appSettings();
    kind_ = std::clamp(settings->value("filmstripKind", 0).toInt(), 0, 2);
    subfolders_ = settings->value("filmstripSubfolders", true).toBool();
    order_ = std::clamp(settings->value("filmstripOrder", 0).toInt(), 0, 7);
    stars_ = std::clamp(settings->value("filmstripStars", 0).toInt(), 0, 5);
    label_ = settings->value("filmstripLabel", QString()).toString();
    stacks_ = settings->value("filmstripStacks", false).toBool();
    const int gridWidth = settings->value("gridTile", 196).toInt();

    stripDelegate_ = new TileDelegate(tiles::stripTileSize, this);
    gridDelegate_ = new TileDelegate(tiles::gridTileSize(gridWidth), this);
    updateTileScaler();

    // buildHeader fetches this layout through layout() and casts it, so it must be a QVBoxLayout
    // and exist before that call.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    buildHeader();

    statusTimer_ = new QTimer(this);
    connect(statusTimer_, &QTimer::timeout, this, &Filmstrip::loadingTick);
    statusTimer_->start(150);

    stripView_ = new StripView;
    stripView_->setModel(model_);
    // A Qt view does not take ownership of its delegate; the strip is the delegate's parent and
    // deletes it.
    stripView_->setItemDelegate(stripDelegate_);
    // Icon mode by itself wraps its items and lets the user drag them about. The flow, wrapping
    // and movement set below turn it into one fixed row that scrolls sideways.
    stripView_->setViewMode(QListView::IconMode);
    stripView_->setFlow(QListView::LeftToRight);
    stripView_->setWrapping(false);
    stripView_->setMovement(QListView::Static);
    stripView_->setResizeMode(QListView::Adjust);
    // Lets the view measure one item and use that size for the rest, which keeps large folders
    // quick. It holds as long as the delegate gives the tiles one size.
    stripView_->setUniformItemSizes(true);
    stripView_->setSpacing(0);
    wireView(stripView_);
    // In Browse a click on the strip leaves the keyboard with it: the rating
    // keys then rate the browsed picture as the browse view's own do.
    stripView_->installEventFilter(new RateKeys(this, RateKeys::When::Browsing));
    stripView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stripView_->setFixedHeight(tiles::stripTileSize.height() + 14);
    column->addWidget(stripView_);

    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(stripView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { currentChanged(current); });
    connect(openTimer_, &QTimer::timeout, this, &Filmstrip::openTimerFired);
    updateStatus();
}

// Tells holders of the shared flag that the strip is gone, before its members are destroyed.
Filmstrip::~Filmstrip()
{
    alive_->store(false);
}

// A fixed width replaces what the header's widgets would ask for together, so the strip can become
// narrow enough for choices to fold away. The height is still the layout's own.
QSize Filmstrip::minimumSizeHint() const
{
    return {320, QWidget::minimumSizeHint().height()};
}

// Builds the row from left to right and sets each control to the choice read from the settings.
// The order of creation is also the order on screen, and several steps below need widgets made
// earlier.
void Filmstrip::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 4, 10, 0);
    row->setSpacing(8);
    static_cast<QVBoxLayout *>(layout())->addWidget(header);
    // In a narrow strip the least used choices fold into the more menu:
    // Stacks first, then Subfolders, refresh, the kinds, sort, rating,
    // Filters and Choose Folder; the search box only shrinks.
    headerFit_ = new HeaderFit(header, row);

    chooseFolderButton_ = new QToolButton(header);
    chooseFolderButton_->setText(QStringLiteral("Choose Folder…"));
    chooseFolderButton_->setToolTip("Show a folder's pictures in the strip (Ctrl+Shift+O)");
    chooseFolderButton_->setCursor(Qt::PointingHandCursor);
    chooseFolderButton_->setStyleSheet("QToolButton { background: #333; color: #d8d8d8; border: 1px solid "
                                       "#444; border-radius: 5px; padding: 2px "
                                       "10px; }QToolButton:hover { background: #3d3d3d; }");
    connect(chooseFolderButton_, &QToolButton::clicked, this, &Filmstrip::chooseFolder);
    // The last number in these calls is the place in the folding order described above, from 0 for
    // Stacks to 7 for Choose Folder.
    headerFit_->add(chooseFolderButton_, 0, 7);

    statusLabel_ = new StatusLine(header);
    statusLabel_->setFont(theme::smallFont());
    statusLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::dimTextColor().name()));
    headerFit_->add(statusLabel_, 0);
    // The status line gets the row's spare width. A stretch factor can be set just for a widget
    // that is already in the layout, so this follows add().
    row->setStretchFactor(statusLabel_, 1);

    loadingMark_ = new LoadingMark(header);
    headerFit_->add(loadingMark_, 10);

    auto *refresh =
        headerButton(QStringLiteral("↻"),
                     "Read the folder's ratings and labels again, as ORVIK saved them (F5). Right-click "
                     "pictures to read just those.",
                     header);
    refresh->setStyleSheet(sortButtonStyle);
    // An empty list stands for the whole folder and not for no pictures.
    connect(refresh, &QToolButton::clicked, this, [this] { rereadRatings({}); });
    headerFit_->add(refresh, 6, 2, QStringLiteral("Read Ratings Again"));

    sortButton_ =
        headerButton({},
                     "The strip's order: by file name, the pictures you have edited first or last, or by "
                     "when they were taken",
                     header);
    sortButton_->setPopupMode(QToolButton::InstantPopup);
    sortButton_->setStyleSheet(sortButtonStyle);
    auto *sortMenu = new QMenu(sortButton_);
    auto *sortGroup = new QActionGroup(sortMenu);
    for (int order = 0; order < sortNames().size(); ++order) {
        QAction *action = sortMenu->addAction(sortNames()[order]);
        action->setCheckable(true);
        action->setChecked(order == order_);
        action->setData(order);
        sortGroup->addAction(action);
        sortActions_.append(action);
        // triggered comes from the user's choice and not from setChecked, so the checks that
        // setOrder updates do not call it again.
        connect(action, &QAction::triggered, this, [this, order] { setOrder(order); });
    }
    sortButton_->setMenu(sortMenu);
    updateSortButton();
    headerFit_->add(sortButton_, 6, 4);

    starsButton_ =
        headerButton({},
                     "Show only the pictures rated this many stars or more, or with a color label, as "
                     "ORVIK, other photo software or the camera rated them (read from their XMP sidecars "
                     "or the file itself)",
                     header);
    starsButton_->setPopupMode(QToolButton::InstantPopup);
    starsButton_->setStyleSheet(sortButtonStyle);
    auto *starsMenu = new QMenu(starsButton_);
    // The menu is filled as it opens, so its checks follow the current choice.
    connect(starsMenu, &QMenu::aboutToShow, this, [this, starsMenu] {
        // clear() deletes the actions the menu owns, along with their connections, so entries do
        // not pile up from one opening to the next.
        starsMenu->clear();
        starsMenu->addSection("Stars");
        auto *starsGroup = new QActionGroup(starsMenu);
        const QStringList starTexts{"Any Rating", "★ and up",    "★★ and up",
                                    "★★★ and up", "★★★★ and up", "★★★★★"};
        for (int s = 0; s < starTexts.size(); ++s) {
            QAction *action = starsMenu->addAction(starTexts[s]);
            action->setCheckable(true);
            action->setChecked(s == stars_);
            starsGroup->addAction(action);
            // The star count is fixed when the entry is made, but label_ is read at the click, so
            // choosing stars keeps the label choice. The label entries below do the same with
            // stars_.
            connect(action, &QAction::triggered, this, [this, s] { setRatingFilter(s, label_); });
        }
        starsMenu->addSection("Color Label");
        auto *labelGroup = new QActionGroup(starsMenu);
        // An empty string means no label filter, while the word None asks for pictures without a
        // label. Both are stored as they stand, so the two must stay distinct.
        QStringList entries{QString()};
        entries << xmp::labelNames() << QStringLiteral("None");
        for (const QString &entry : entries) {
            const QString text = entry.isEmpty()                  ? QStringLiteral("Any Label")
                                 : entry == QLatin1String("None") ? QStringLiteral("No Label")
                                                                  : entry;
            QAction *action = starsMenu->addAction(text);
            // Just the real color names get a disc; Any Label and No Label have no color to show.
            if (xmp::labelNames().contains(entry))
                action->setIcon(labelIcon(entry));
            action->setCheckable(true);
            action->setChecked(entry == label_);
            labelGroup->addAction(action);
            connect(action, &QAction::triggered, this, [this, entry] { setRatingFilter(stars_, entry); });
        }
    });
    starsButton_->setMenu(starsMenu);
    updateRatingButton();
    headerFit_->add(starsButton_, 6, 5);

    searchBox_ = new QLineEdit(header);
    searchBox_->setFont(theme::smallFont());
    searchBox_->setPlaceholderText(QStringLiteral("Search, or rating>=4 iso:100-800 …"));
    searchBox_->setClearButtonEnabled(true);
    searchBox_->setToolTip(library::searchHelp());
    searchBox_->setMinimumWidth(120);
    searchBox_->setMaximumWidth(240);
    searchBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Gives the box its normal frame and tooltip. It also runs updateStatus, so the model, the
    // status label and headerFit_ must exist by now.
    showSearchHint({});
    searchTimer_ = new QTimer(this);
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(250);
    // Each change of the text starts the 250 ms again, so the search runs once the typing pauses
    // and not for each letter.
    connect(searchBox_, &QLineEdit::textChanged, searchTimer_, qOverload<>(&QTimer::start));
    connect(searchTimer_, &QTimer::timeout, this, [this] {
        // searchText_ is the trimmed copy the search works with; the box keeps what the user
        // typed. The hint is set before showFiles, so the status line already has it.
        searchText_ = searchBox_->text().trimmed();
        showSearchHint(library::queryHint(library::parseQuery(searchText_)));
        showFiles(false);
    });
    // A test switch can fill the box 2.5 seconds after the start, and the search then runs through
    // the same timer as typed text. With the box as context, the call is dropped if the box is
    // deleted first.
    if (const std::optional<QString> text = testswitches::strip().search)
        QTimer::singleShot(2500, searchBox_, [box = searchBox_, text = *text] { box->setText(text); });
    headerFit_->add(searchBox_, 6);

    filtersButton_ =
        headerButton({},
                     "Filters at the top of the pictures: rules on any field (keyword, camera, person, "
                     "rating, date…), stacked, as ORVIK's (Ctrl+Shift+F)",
                     header);
    // The strip just passes the wish on; it does not open the filters itself.
    connect(filtersButton_, &QToolButton::clicked, this, &Filmstrip::filtersRequested);
    updateFiltersButton();
    headerFit_->add(filtersButton_, 6, 6);

    // The three buttons sit in a widget of their own, so they are added to the header and fold
    // away as one.
    auto *kinds = new QWidget(header);
    kinds->setToolTip("Show all the folder's pictures, only its RAW files, or only its JPEGs");
    auto *kindRow = new QHBoxLayout(kinds);
    kindRow->setContentsMargins(0, 0, 0, 0);
    kindRow->setSpacing(0);
    kindButtons_ = new QButtonGroup(this);
    const QStringList kindTexts{"All", "RAW", "JPEG"};
    for (int id = 0; id < 3; ++id) {
        auto *button = headerButton(kindTexts[id], {}, kinds);
        button->setCheckable(true);
        // Rounded corners go to the outer ends alone, so the three buttons read as one control.
        const QString corners =
            id == 0   ? QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;")
            : id == 2 ? QStringLiteral("border-top-right-radius: 5px; border-bottom-right-radius: 5px;")
                      : QString();
        button->setStyleSheet(
            QStringLiteral(
                "QToolButton { background: #2c2c2c; color: #b8b8b8; border: 1px solid #444; padding: 1px "
                "9px; %1 }QToolButton:checked { background: %2; color: #181818; border-color: %2; "
                "}QToolButton:hover:!checked { background: #383838; }")
                .arg(corners, accentName()));
        button->setMinimumWidth(button->sizeHint().width() + 4);
        button->setChecked(id == kind_);
        // The button's id is the value of kind_: 0 for all, 1 for RAW, 2 for JPEG. updateStatus
        // relies on the same numbers for its messages.
        kindButtons_->addButton(button, id);
        kindRow->addWidget(button);
    }
    kindButtons_->setExclusive(true);
    // idClicked comes from a click and not from setChecked, so setKind can check a button without
    // being called again.
    connect(kindButtons_, &QButtonGroup::idClicked, this, &Filmstrip::setKind);
    headerFit_->add(kinds, 6, 3);

    const QString toggleStyle =
        QStringLiteral(
            "QToolButton { background: #2c2c2c; color: #b8b8b8; border: 1px solid #444; padding: 1px 9px; "
            "border-radius: 5px; }QToolButton:checked { background: %1; color: #181818; border-color: %1; "
            "}QToolButton:hover:!checked { background: #383838; }")
            .arg(accentName());
    subfoldersButton_ =
        headerButton("Subfolders", "Show the pictures in the folder's subfolders too, after its own", header);
    subfoldersButton_->setCheckable(true);
    subfoldersButton_->setChecked(subfolders_);
    subfoldersButton_->setStyleSheet(toggleStyle);
    connect(subfoldersButton_, &QToolButton::clicked, this, &Filmstrip::setSubfolders);
    headerFit_->add(subfoldersButton_, 6, 1);

    auto *stacksButton =
        headerButton("Stacks",
                     "A RAW and the JPEG the camera made with it (the same name) as one picture, the "
                     "RAW's, as ORVIK's RAW+JPEG stacks",
                     header);
    stacksButton->setCheckable(true);
    stacksButton->setChecked(stacks_);
    stacksButton->setStyleSheet(toggleStyle);
    // Unlike the kind and the subfolders, this choice has no setter of its own: the click stores
    // it, saves it and lists the files again.
    connect(stacksButton, &QToolButton::clicked, this, [this](bool on) {
        stacks_ = on;
        appSettings()->setValue("filmstripStacks", on);
        showFiles(false);
    });
    headerFit_->add(stacksButton, 10, 0);

    auto *more = headerButton(QStringLiteral("\u22EF"), "More of the strip's choices", header);
    more->setStyleSheet(sortButtonStyle);
    headerFit_->addMoreButton(more, 10);

    auto *hint = new QLabel(QStringLiteral("← → to move between pictures"), header);
    hint->setFont(theme::smallFont());
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::faintTextColor().name()));
    headerFit_->addHint(hint);
}

// ----- the choices

void Filmstrip::setKind(int kind)
{
    // The same kind again does nothing, which spares a new listing. A new kind is saved even when
    // no folder or collection is open, and then applies to the next one.
    if (kind == kind_)
        return;
    kind_ = kind;
    appSettings()->setValue("filmstripKind", kind);
    // Needed when the call does not come from a click. An id without a button gives null, and the
    // checked button then stays as it is.
    if (QAbstractButton *button = kindButtons_->button(kind))
        button->setChecked(true);
    if (!sourceKey().isEmpty())
        showFiles(true);
}

// The button is set before the comparison, so it agrees with the value even when nothing changes.
// A change goes through setFolder and not just showFiles, because which files belong to the folder
// has changed. Without a folder the choice is simply stored.
void Filmstrip::setSubfolders(bool on)
{
    subfoldersButton_->setChecked(on);
    if (on == subfolders_)
        return;
    subfolders_ = on;
    appSettings()->setValue("filmstripSubfolders", on);
    if (!folder_.isEmpty())
        setFolder(folder_);
}

// Stores the new order and brings the menu's checks and the button's text into line with it before
// the pictures are listed again.
void Filmstrip::setOrder(int order)
{
    if (order == order_)
        return;
    order_ = order;
    appSettings()->setValue("filmstripOrder", order);
    // Each action carries its order number as data, so the check does not depend on the action's
    // place in the list.
    for (QAction *action : std::as_const(sortActions_))
        action->setChecked(action->data().toInt() == order);
    updateSortButton();
    if (!sourceKey().isEmpty())
        showFiles(true);
}

// Takes both halves of the rating filter at once; a caller that changes one passes the other as it
// stands. The star count is held to 0 to 5 before it is saved, so 7 is stored as 5.
void Filmstrip::setRatingFilter(int stars, const QString &label)
{
    if (stars == stars_ && label == label_)
        return;
    stars_ = std::clamp(stars, 0, 5);
    label_ = label;
    appSettings()->setValue("filmstripStars", stars_);
    appSettings()->setValue("filmstripLabel", label_);
    updateRatingButton();
    if (!sourceKey().isEmpty())
        showFiles(true);
}

// The queries are kept in memory and not written to the settings here. The comparison avoids a new
// listing when the same rules are handed in again.
void Filmstrip::setFilters(bool any, const QStringList &queries)
{
    if (any == filterAny_ && queries == filterQueries_)
        return;
    filterAny_ = any;
    filterQueries_ = queries;
    updateFiltersButton();
    showFiles(false);
}

// Names what the strip shows; an open collection wins over the folder. The prefix keeps a
// collection's id from being taken for a path: id 12 gives collection:12. An empty result means
// that nothing is open, and the setters above then skip the listing.
QString Filmstrip::sourceKey() const
{
    return collectionId_.isEmpty() ? folder_ : QStringLiteral("collection:") + collectionId_;
}

// ----- header texts

void Filmstrip::updateSortButton()
{
    // Short forms of sortNames() in the same order, so position 3 is the oldest capture time first
    // in both.
    static const QStringList texts{"Name",         "Edited first", "Unedited first", "Oldest first",
                                   "Newest first", "Most stars",   "Fewest stars",   "Label"};
    const QString name = order_ >= 0 && order_ < texts.size() ? texts[order_] : texts[0];
    sortButton_->setText(QStringLiteral("Sort: %1 ▾").arg(name));
}

void Filmstrip::updateRatingButton()
{
    // Three stars read as three star signs and a plus. Five need no plus, since no higher rating
    // exists, and zero shows the plain word because no star filter is set.
    QString text = stars_ <= 0   ? QStringLiteral("Rating")
                   : stars_ >= 5 ? QString(5, QChar(0x2605))
                                 : QString(stars_, QChar(0x2605)) + QLatin1Char('+');
    if (!label_.isEmpty())
        text +=
            QStringLiteral(" · ") + (label_ == QLatin1String("None") ? QStringLiteral("No label") : label_);
    starsButton_->setText(text + QStringLiteral(" ▾"));
}

// The style is built from the shared base each time, so the accent color goes away by itself once
// no rule is left.
void Filmstrip::updateFiltersButton()
{
    const int n = int(filterQueries_.size());
    filtersButton_->setText(n == 0 ? QStringLiteral("Filters") : QStringLiteral("Filters (%1)").arg(n));
    QString style = QString::fromLatin1(sortButtonStyle);
    if (n > 0)
        style += QStringLiteral("QToolButton { color: %1; border-color: %1; }").arg(accentName());
    filtersButton_->setStyleSheet(style);
}

// Borrows the Filters button for the progress: 30 of 120 reads as 25%. A total below one ends it
// and puts the button's own text back, and it also keeps the division from meeting zero.
void Filmstrip::showReadingProgress(int done, int total)
{
    if (total < 1) {
        updateFiltersButton();
        return;
    }
    filtersButton_->setText(QStringLiteral("Reading %1%").arg(qRound(done * 100.0 / total)));
}

// Puts the line together from three parts: the place, the count and a note. The label gets them
// separately, and headerFit_ is told the least width it can do with.
void Filmstrip::updateStatus()
{
    const QStringList &paths = model_->paths();
    const int n = int(paths.size());
    // While browsing, the position follows the browsed picture; otherwise it follows the current
    // one, which may be a different file.
    const QString reference = browsing_ ? browsedPath_ : currentPath_;
    const int pos = reference.isEmpty() ? -1 : int(paths.indexOf(reference));
    const QString dot = QStringLiteral("   ·   ");
    QString count;
    // With 120 pictures and the reference at index 4 this reads 5 of 120. If the filters leave the
    // reference out it reads 120 pictures, and a lone one drops the plural s.
    if (n > 0)
        count = pos >= 0 ? dot + QStringLiteral("%1 of %2").arg(pos + 1).arg(n)
                         : dot + QStringLiteral("%1 picture%2").arg(n).arg(n == 1 ? "" : "s");
    else if (collectionId_.isEmpty() && kind_ == 1)
        count = dot + QStringLiteral("no RAW files");
    else if (collectionId_.isEmpty() && kind_ == 2)
        count = dot + QStringLiteral("no JPEGs");
    else
        count = dot + QStringLiteral("no pictures");
    const QFontMetrics metrics(statusLabel_->font());
    statusline::Parts parts;
    if (!collectionId_.isEmpty()) {
        // find() can return null for an id it does not know; the name then stays empty.
        const collections::Collection *shown = collections::find(collectionId_);
        parts.place = metrics.elidedText(QStringLiteral("Collection: ") + (shown ? shown->name : QString()),
                                         Qt::ElideMiddle, 380);
        parts.count = count;
    } else if (!folder_.isEmpty()) {
        // A long path is cut in the middle at 380 pixels, so its beginning and the last folder's
        // name stay readable.
        parts.place = metrics.elidedText(QDir::toNativeSeparators(folder_), Qt::ElideMiddle, 380);
        parts.count = count;
        // While subfolders are still being searched, that note takes the place of the picture's
        // own folder.
        if (subfoldersPending()) {
            parts.note = dot + QStringLiteral("looking in subfolders…");
        } else if (pos >= 0) {
            const QString pictureFolder = QFileInfo(reference).absolutePath();
            // For a picture from a subfolder the note names the way to it: with /p open and the
            // file in /p/a/b it says in a/b. A picture directly in the folder gets no note.
            if (pictureFolder != folder_)
                parts.note = dot + QStringLiteral("in ") +
                             QDir::toNativeSeparators(QDir(folder_).relativeFilePath(pictureFolder));
        }
    } else {
        parts.note = QStringLiteral("Choose a folder to see its pictures here");
    }
    // Comes last because a search hint replaces whichever note was chosen above.
    if (!searchHint_.isEmpty())
        parts.note = dot + searchHint_;
    statusLabel_->setParts(parts);
    // Asked for after setParts, since the least width depends on the new text.
    headerFit_->setRoom(statusLabel_, statusLabel_->leastWidth());
}

// A search term that cannot be read is named beside the count and framed in
// red: the search still runs as the language reads it.
void Filmstrip::showSearchHint(const QString &hint)
{
    searchHint_ = hint;
    searchBox_->setStyleSheet(QStringLiteral("QLineEdit { background: #262626; color: #e0e0e0; border: 1px solid %1; "
                                             "border-radius: 5px; padding: 1px 6px; }")
                                  .arg(hint.isEmpty() ? QStringLiteral("#444") : QStringLiteral("#c8553d")));
    // The hint goes above the general help, so pointing at the red frame explains it. An empty
    // hint brings back the help alone.
    searchBox_->setToolTip(hint.isEmpty() ? library::searchHelp() : hint + QStringLiteral("\n\n") + library::searchHelp());
    if (model_)
        updateStatus();
}

QString Filmstrip::statusText() const
{
    return statusLabel_->wholeText();
}

QString Filmstrip::shownStatusText() const
{
    return statusLabel_->text();
}

QString Filmstrip::sortButtonText() const
{
    return sortButton_->text();
}

QString Filmstrip::ratingButtonText() const
{
    return starsButton_->text();
}

QString Filmstrip::filtersButtonText() const
{
    return filtersButton_->text();
}

// Runs every 150 ms and asks the model how many loads are open, so nothing has to report the start
// or end of a load to the mark.
void Filmstrip::loadingTick()
{
    const bool testing = testswitches::strip().loading;
    const int n = testing ? 24 : model_->loadsInFlight();
    // Once nothing is under way the counter goes back to zero, so the next load has to last
    // through the short delay again.
    if (!testing && n < 1 && !subfoldersPending()) {
        loadingTicks_ = 0;
        loadingMark_->hide();
        return;
    }
    ++loadingTicks_;
    loadingMark_->setText(n >= 1 ? QStringLiteral("Loading %1 picture%2…").arg(n).arg(n == 1 ? "" : "s")
                                 : QStringLiteral("Looking in subfolders…"));
    // The mark appears at the second busy tick in a row. A load that is over before then passes
    // without a flicker in the header.
    loadingMark_->setVisible(loadingTicks_ >= 2);
}
