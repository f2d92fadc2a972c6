// The fuzz entry point of the edits-file and recipe JSON readers: any bytes
// as an edits file, as a Look's compact JSON and as a recipe object; a Look
// read from them is written and read again, as saving and reopening do; an
// undo history among them is read, its first and last Looks built, and
// written again.

#include "bench/common/FuzzScratch.h"
#include "recipe/EditHistory.h"
#include "recipe/EditsFile.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeJson.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QString path = QString::fromStdString(fuzzscratch::write("picture.dng.halvex", data, size));
        if (const std::optional<Look> look = readEditsFile(path))
            (void)lookFromBytes(lookToBytes(*look));
        if (const std::optional<Look> look = lookFromBytes(bytes))
            (void)lookToJson(*look);
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (document.isObject())
            (void)recipeToJson(recipeFromJson(document.object()));
        if (const std::optional<HistoryRecord> record =
                historyFromJson(document.object().value("history").toObject())) {
            (void)record->base.value();
            if (!record->steps.empty())
                (void)record->steps.back().look.value();
            (void)historyToJson(*record);
        }
    } catch (const std::exception &) {
        // A refusal with its message is a reader's answer, not a fault.
    }
    return 0;
}
