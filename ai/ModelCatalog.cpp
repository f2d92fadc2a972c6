#include "ai/ModelCatalog.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace aitools {

namespace {

bool hasSize(const QString &path, qint64 size)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() == size;
}

// Every model's files and sizes are fixed. A download's address and digest
// are filled in only once they are confirmed from the publisher's own pages:
// without both, the download is refused rather than installing bytes that
// nobody checked.
QList<ModelInfo> buildCatalog()
{
    const auto plain = [](const char *path, qint64 size) { return ModelFile{path, {}, size, {}, {}}; };
    const auto archive = [](const char *path, qint64 size, QList<ArchiveMember> members) {
        return ModelFile{path, {}, size, {}, std::move(members)};
    };
    return {
        {"sky",
         "Sky masks: skyseg, a U-2-Net trained to find sky",
         "MIT",
         "the model hub (skyseg)",
         {plain("skyseg/skyseg.onnx", 175997079)}},
        {"people",
         "People masks: MODNet, person matting",
         "Apache-2.0",
         "the model hub (a MODNet ONNX export)",
         {plain("modnet/model.onnx", 25888640)}},
        {"subject",
         "Subject masks: BiRefNet-lite, which finds a picture's main subject",
         "MIT",
         "the model hub (a BiRefNet-lite ONNX export)",
         {plain("birefnet/model_fp16.onnx", 114538221)}},
        {"object",
         "Object masks: MobileSAM, Segment Anything for a click",
         "Apache-2.0 (MobileSAM)",
         "the model hub (a MobileSAM ONNX export)",
         {plain("mobilesam/mobile_sam_image_encoder.onnx", 28157093),
          plain("mobilesam/sam_mask_decoder_single.onnx", 16501323),
          plain("mobilesam/sam_mask_decoder_multi.onnx", 16496559)}},
        {"remove",
         "Spot removal: LaMa, which fills in what is taken away",
         "Apache-2.0",
         "the model hub (a LaMa ONNX export)",
         {plain("lama/lama_fp32.onnx", 208044816)}},
        {"denoise",
         "Noise removal: rawdenoise-nind, trained on real raw noise (RawNIND)",
         "GPL-3.0",
         "rawdenoise-nind model repository",
         {archive("rawdenoise-nind/rawdenoise-nind.verudaz", 57700134,
                  {{"rawdenoise-nind/model_bayer.onnx", 31056425},
                   {"rawdenoise-nind/model_linear.onnx", 31053823},
                   {"rawdenoise-nind/config.json", 1641}})}},
        {"upscale",
         "Super Scale: RealPLKSR, a faithful 2× for photographs",
         "MIT (RealPLKSR)",
         "upscale-realplksr model repository",
         {archive("upscale-realplksr/upscale-realplksr.verudaz", 54935127,
                  {{"upscale-realplksr/model_x2.onnx", 29627920}, {"upscale-realplksr/config.json", 1459}})}},
        {"upscale-clean",
         "Super Scale, cleaned up: BSRGAN, a 2× that also takes out noise and blur",
         "Apache-2.0 (BSRGAN)",
         "upscale-bsrgan model repository",
         {archive("upscale-bsrgan/upscale-bsrgan.verudaz", 124072128,
                  {{"upscale-bsrgan/model_x2.onnx", 67054763}, {"upscale-bsrgan/config.json", 1304}})}},
    };
}

} // namespace

bool ModelFile::isInstalled(const QString &folder) const
{
    if (members.isEmpty())
        return hasSize(folder + "/" + path, size);
    for (const ArchiveMember &member : members)
        if (!hasSize(folder + "/" + member.path, member.size))
            return false;
    return true;
}

bool ModelFile::isInstalled() const
{
    return isInstalled(modelsFolderForDownloads());
}

const QList<ModelInfo> &modelCatalog()
{
    static const QList<ModelInfo> catalog = buildCatalog();
    return catalog;
}

QString missingModelText(const QString &path, const QString &folder)
{
    const QLocale english(QLocale::English);
    QString file = QStringLiteral("it");
    for (const ModelInfo &model : modelCatalog())
        for (const ModelFile &download : model.files) {
            QList<ArchiveMember> parts = download.members;
            if (parts.isEmpty())
                parts.append({download.path, download.size});
            for (const ArchiveMember &part : parts)
                if (part.path == path)
                    file = QStringLiteral("the file %1 (%2 bytes, model \"%3\")")
                               .arg(path, english.toString(part.size), model.id);
        }
    return QStringLiteral("the model %1 has not been downloaded: put %2 in the AI models folder %3")
        .arg(path, file, QDir::toNativeSeparators(folder));
}

QString modelsFolderForDownloads()
{
    return modelsFolder();
}

} // namespace aitools
