// Writes the Getting Started guide that ships beside the program: the guide's
// Markdown text, kept in the repository, laid out on A4 pages as a PDF with
// Qt's own text layout and PDF writer. It runs in every build whose guide
// text changed, so it does nothing but that: no images, no extra fonts.
//
// Usage: halvex_guidegen GUIDE.md OUTPUT.pdf

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <cstdio>

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "halvex_guidegen: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's notes about the session (no runtime folder on a build machine)
    // are no news in a build log; this program's own errors go to stderr.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // A build machine has no display: text layout needs a platform, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return fail(QStringLiteral("usage: halvex_guidegen GUIDE.md OUTPUT.pdf"));

    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(source.fileName()));
    const QString markdown = QString::fromUtf8(source.readAll());

    // Written whole or not at all: a failed run leaves no half a guide.
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1").arg(out.fileName()));
    {
        QPdfWriter pdf(&out);
        pdf.setTitle(QStringLiteral("Halvex Getting Started"));
        pdf.setCreator(QStringLiteral("Halvex"));
        pdf.setResolution(300);
        // The text layout adds its own margin of about 2 cm round the page's.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(6, 6, 6, 6),
                                      QPageLayout::Millimeter));

        QTextDocument document;
        QFont body(QStringLiteral("DejaVu Sans"));
        body.setPointSizeF(11);
        document.setDefaultFont(body);
        document.setMarkdown(markdown);
        document.print(&pdf);
    }
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1").arg(out.fileName()));
    return 0;
}
