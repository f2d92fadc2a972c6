/*
 * Maps the field names of smart collection rules to a value class and to SQL expressions over the
 * photo row p. buildTable fills the table through two helpers, one for fields named like their
 * column and one for computed or renamed ones, and fieldColumn looks names up in it. The
 * expressions assume that the surrounding query calls the photos table p.
 */
#include "library/collections/CatalogSql.h"

#include <QHash>

namespace collections {
namespace {

QHash<QString, FieldInfo> buildTable()
{
    QHash<QString, FieldInfo> table;
    // These fields get the column of the same name and an empty facet.
    const auto plain = [&table](FieldClass cls, std::initializer_list<const char *> names) {
        for (const char *name : names)
            table.insert(QString::fromLatin1(name), {cls, QStringLiteral("p.") + QLatin1String(name), {}});
    };
    plain(FieldClass::Text, {"filename",      "ext",         "camera",          "make",
                             "lens",          "client",      "status",          "film",
                             "title",         "event",       "caption",         "alt_text",
                             "creator",       "copyright",   "country",         "state",
                             "city",          "sublocation", "location_status", "location_access",
                             "location_notes"});
    plain(FieldClass::Number, {"year", "month", "shutter", "iso"});
    plain(FieldClass::Integer, {"rating"});
    plain(FieldClass::Label, {"label"});
    plain(FieldClass::Flag, {"missing", "flash", "conflict"});
    plain(FieldClass::Kind, {"kind"});
    plain(FieldClass::Category, {"category"});
    plain(FieldClass::List, {"people", "pets"});
    const auto own = [&table](const char *name, FieldClass cls, const char *column, const char *facet = "") {
        table.insert(QString::fromLatin1(name),
                     {cls, QString::fromLatin1(column), QString::fromLatin1(facet)});
    };
    own("folder", FieldClass::Folder, "(SELECT path FROM folders WHERE id=p.folder_id)");
    own("drive", FieldClass::Text, "(SELECT path FROM roots WHERE id=p.root_id)");
    // The size is in units of 1048576 bytes and the facet rounds down to steps of ten: 26214400
    // bytes give 25.0 and the facet 20.
    own("filesize", FieldClass::Number, "(p.file_size/1048576.0)",
        "CAST(p.file_size/10485760 AS INTEGER)*10");
    own("sidecar", FieldClass::Flag, "(p.sidecar_path IS NOT NULL)");
    own("added", FieldClass::Date, "p.added_at", "substr(p.added_at,1,10)");
    own("viewed", FieldClass::Date, "p.last_viewed");
    own("date", FieldClass::Date, "p.date_taken", "substr(p.date_taken,1,10)");
    own("focal", FieldClass::Number, "p.focal", "CAST(ROUND(p.focal) AS INTEGER)");
    own("focal35", FieldClass::Number, "p.focal35", "CAST(ROUND(p.focal35) AS INTEGER)");
    own("aperture", FieldClass::Number, "p.aperture", "ROUND(p.aperture,1)");
    own("ev", FieldClass::Number, "p.exposure_comp", "ROUND(p.exposure_comp,1)");
    // Orientations 5 to 8 are the EXIF ones turned by a quarter, so the sides swap: 6000 by 4000
    // stored with orientation 6 counts as 4000 wide and 6000 high. The long and short edge need no
    // such case.
    own("width", FieldClass::Number, "(CASE WHEN p.orientation IN (5,6,7,8) THEN p.height ELSE p.width END)");
    own("height", FieldClass::Number,
        "(CASE WHEN p.orientation IN (5,6,7,8) THEN p.width ELSE p.height END)");
    own("longedge", FieldClass::Number, "MAX(p.width, p.height)");
    own("shortedge", FieldClass::Number, "MIN(p.width, p.height)");
    own("mp", FieldClass::Number, "(p.width*p.height/1000000.0)",
        "CAST(ROUND(p.width*p.height/1000000.0) AS INTEGER)");
    own("lredited", FieldClass::Flag, "p.has_edits");
    // A NULL in p.dirty makes the comparison NULL, which a WHERE clause treats as not true.
    own("pending", FieldClass::Flag, "(p.dirty <> '')");
    // The column is empty because keywords lie in tables of their own; a caller must build a
    // subquery for this class instead of using the column.
    own("keyword", FieldClass::Keyword, "");
    own("hasgps", FieldClass::Flag, "(p.gps_lat IS NOT NULL)");
    return table;
}

} // namespace

// The table is built on the first call and then shared; callers receive a copy of the entry.
std::optional<FieldInfo> fieldColumn(const QString &field)
{
    static const QHash<QString, FieldInfo> table = buildTable();
    const auto found = table.constFind(field);
    if (found == table.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace collections
