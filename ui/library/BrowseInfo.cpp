/*
 * Turns a photo's path and library facts into the HTML of an info view. infoHtml() writes the
 * styles, then has appendInfoSection() add the date, camera and file tables in turn. The
 * browseinfo helpers return an empty string for a number of zero or less, and appendInfoSection()
 * drops such rows. Values go into the tables as HTML, so free text has to pass through htmlText()
 * first.
 */
#include "ui/library/BrowseInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

QString htmlText(const QString &text)
{
    // Escaping comes before the line breaks are put in; the other way round the break tags would
    // be escaped too and show as text.
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

// Escapes the keys but not the title or the values. When no row has a value, the section says
// None.
void appendInfoSection(QString &html, const QString &title, const QList<QPair<QString, QString>> &rows)
{
    html += QStringLiteral("<h3>%1</h3>").arg(title.toUpper());
    QString table;
    for (const auto &[key, value] : rows) {
        if (value.trimmed().isEmpty())
            continue;
        table +=
            QStringLiteral("<tr><td class='k'>%1</td><td class='v'>%2</td></tr>").arg(htmlText(key), value);
    }
    html += table.isEmpty() ? QStringLiteral("<p class='none'>None</p>")
                            : QStringLiteral("<table cellspacing='0' cellpadding='0'>%1</table>").arg(table);
}

namespace browseinfo {

QString focalText(double focal)
{
    if (focal <= 0)
        return {};
    // One decimal below 10, none from there on: 4.3 mm, but 50 mm.
    return QStringLiteral("%1 mm").arg(focal, 0, 'f', focal < 10 ? 1 : 0);
}

QString apertureText(double aperture)
{
    if (aperture <= 0)
        return {};
    // Whole numbers lose their decimal: 8.0 gives f/8, while 2.8 stays f/2.8.
    return QStringLiteral("f/%1").arg(QString::number(aperture, 'f', 1).remove(QLatin1String(".0")));
}

QString shutterText(double shutter)
{
    if (shutter <= 0)
        return {};
    // From 0.3 up the time reads in seconds, as 0.5 s; shorter ones become a rounded fraction, so
    // 0.004 gives 1/250 s.
    if (shutter >= 0.3)
        return QStringLiteral("%1 s").arg(shutter, 0, 'f', 1);
    return QStringLiteral("1/%1 s").arg(std::lround(1.0 / shutter));
}

QString capturedText(qint64 taken)
{
    if (taken <= 0)
        return {};
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(taken, Qt::LocalTime),
                              QStringLiteral("yyyy-MM-dd  h:mm:ss AP"));
}

} // namespace browseinfo

QString infoHtml(const QString &path, const library::Facts &facts)
{
    QString html = QStringLiteral(
        "<style>h3 { color:#8a8a8a; font-size:10px; font-weight:700; letter-spacing:1px; margin:16px 0 6px "
        "0; "
        "}td.k { color:#8a8a8a; padding:2px 10px 2px 0; vertical-align:top; white-space:nowrap; }td.v { "
        "color:#e6e6e6; padding:2px 0; }p.none { color:#5e5e5e; margin:0; }span.chip { color:#e6e6e6; "
        "background:#333333; }</style>");
    appendInfoSection(html, QStringLiteral("Date"), {{"Captured", browseinfo::capturedText(facts.taken)}});
    appendInfoSection(html, QStringLiteral("Camera"),
                      {{"Camera", htmlText(facts.camera)},
                       {"Lens", htmlText(facts.lens)},
                       {"Focal length", browseinfo::focalText(facts.focal)},
                       {"Aperture", browseinfo::apertureText(facts.aperture)},
                       {"Shutter", browseinfo::shutterText(facts.shutter)},
                       {"ISO", facts.iso > 0 ? QString::number(facts.iso) : QString()}});
    const QFileInfo file(path);
    QString folder = htmlText(QDir::toNativeSeparators(file.absolutePath()));
    // A zero-width space after each backslash lets a long path wrap. It follows htmlText(), which
    // would have escaped the entity.
    folder.replace(QLatin1String("\\"), QLatin1String("\\&#8203;"));
    appendInfoSection(
        html, QStringLiteral("File"),
        {{"Name", htmlText(file.fileName())},
         {"Folder", folder},
         {"Size", facts.bytes >= 1 ? QLocale().formattedDataSize(facts.bytes, 2, QLocale::DataSizeIecFormat)
                                   : QString()}});
    html += QStringLiteral("<p style='color:#5e5e5e; margin-top:18px'>A field is saved when you leave it, "
                           "into the file (a RAW's "
                           "sidecar) the way ORVIK writes it, so changes show in both. Keys: 0 to 5 stars, X "
                           "rejected, 6 to 9 a label, "
                           "M the title.</p>");
    return html;
}
