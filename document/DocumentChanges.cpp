#include "document/DocumentChanges.h"

#include <cstdint>
#include <memory>

namespace documentchanges {

void follow(Document &document, QObject *context, Document::Areas areas, std::function<void()> handler)
{
    // The change last handled: a change of several areas emits several
    // signals, and the handler runs at the first of them.
    auto handled = std::make_shared<std::uint64_t>(~std::uint64_t(0));
    const auto once = [&document, handled, handler = std::move(handler)] {
        if (*handled == document.changeNumber())
            return;
        *handled = document.changeNumber();
        handler();
    };
    using Signal = void (Document::*)();
    const std::pair<Document::Area, Signal> signalOf[] = {
        {Document::Area::Look, &Document::lookChanged},
        {Document::Area::History, &Document::historyChanged},
        {Document::Area::Picture, &Document::pictureChanged},
        {Document::Area::View, &Document::viewChanged},
        {Document::Area::Jobs, &Document::jobsChanged},
    };
    for (const auto &[area, signal] : signalOf)
        if (areas & area)
            QObject::connect(&document, signal, context, once);
}

} // namespace documentchanges
