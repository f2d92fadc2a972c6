// A picture developed as an export of it shows it, kept in memory as an sRGB
// image of a bounded size: the preview and thumbnail of a derived DNG.
#include "engine/RenderEngine.h"

#include "io/OutputResize.h"
#include "io/SampleEncoding.h"

#include <QColorSpace>

#include <algorithm>
#include <exception>
#include <optional>

QImage RenderEngine::developedImage(const SourceLook &look, int longSide)
{
    const ExportRunningScope running(*this);
    // The export's own print, in sRGB: the picture its file would hold.
    ExportOptions options;
    options.colorSpace = "sRGB";
    options.border = false;
    std::optional<HandedPicture> none;
    exportpass::Pass pass;
    pass.handed = &none;
    exportpass::Print print;
    exportPass(look.recipe, look.key, QString(), options, pass.keptIn(print));
    QSize size = print.size;
    if (size.isEmpty() || print.pixels.size() != std::size_t(size.width()) * std::size_t(size.height()) * 4)
        return {};
    if (longSide > 0 && std::max(size.width(), size.height()) > longSide)
        resizeToLongSide(print.pixels, size, longSide);
    QImage image(size, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    samples::toRgb8Rows(print.pixels, size.width(), size.height(), samples::Curve::Srgb, false, image.bits(),
                        std::size_t(image.bytesPerLine()));
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

QImage RenderEngine::derivedPreview(const SourceLook *shown)
{
    // The long side of the camera previews a derived file otherwise carries.
    constexpr int kPreviewSide = 1600;
    if (!shown)
        return {};
    try {
        return developedImage(*shown, kPreviewSide);
    } catch (const std::exception &) {
        // The samples are the file; without this development it shows the
        // camera's preview, as files derived without a look do.
        return {};
    }
}
