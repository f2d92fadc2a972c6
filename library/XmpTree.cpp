#include "library/XmpTree.h"

#include <pugixml.hpp>

#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xmp {

namespace {

// The namespaces of the prefixes this program reads, for names asked for by
// prefix and for packets (or fragments) that use a prefix without declaring it.
const char *usualNamespace(std::string_view prefix)
{
    static const std::unordered_map<std::string_view, const char *> known{
        {"x", "adobe:ns:meta/"},
        {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
        {"xml", "http://www.w3.org/XML/1998/namespace"},
        {"dc", "http://purl.org/dc/elements/1.1/"},
        {"xmp", "http://ns.adobe.com/xap/1.0/"},
        {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
        {"exif", "http://ns.adobe.com/exif/1.0/"},
        {"lr", "http://ns.adobe.com/lightroom/1.0/"},
        {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
        {"Iptc4xmpExt", "http://iptc.org/std/Iptc4xmpExt/2008-02-29/"},
        {"quellan", "http://ns.quellan.app/1.0/"},
        {"darktable", "http://darktable.sf.net/"},
        {"crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},
    };
    const auto found = known.find(prefix);
    return found == known.end() ? nullptr : found->second;
}

std::pair<std::string_view, std::string_view> splitName(std::string_view qualified)
{
    const size_t colon = qualified.find(':');
    if (colon == std::string_view::npos)
        return {{}, qualified};
    return {qualified.substr(0, colon), qualified.substr(colon + 1)};
}

// All character data below a node (text and CDATA), without recursion.
QString textBelow(pugi::xml_node top)
{
    std::string text;
    pugi::xml_node node = top.first_child();
    while (node) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            text += node.value();
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != top && !node.next_sibling())
            node = node.parent();
        if (!node || node == top)
            break;
        node = node.next_sibling();
    }
    return QString::fromStdString(text);
}

} // namespace

struct XmpTree::Data {
    // Elements and attributes in document order, each with its namespace.
    struct Entry {
        pugi::xml_node element;
        pugi::xml_attribute attribute; // empty for the element itself
        const char *uri = "";
        std::string_view local;
        size_t end = 0; // for elements: one past the last entry below it
    };

    pugi::xml_document document;
    QString error;
    std::vector<Entry> entries;
    std::deque<std::string> undeclared; // stand-in namespaces, one per prefix
    std::unordered_map<std::string_view, const char *> undeclaredByPrefix;

    const char *fallback(std::string_view prefix)
    {
        if (prefix.empty())
            return "";
        if (const char *uri = usualNamespace(prefix))
            return uri;
        const auto found = undeclaredByPrefix.find(prefix);
        if (found != undeclaredByPrefix.end())
            return found->second;
        const std::string &uri = undeclared.emplace_back("undeclared:" + std::string(prefix));
        undeclaredByPrefix.emplace(std::string_view(uri).substr(11), uri.c_str());
        return uri.c_str();
    }

    void index();
    std::vector<size_t> matches(QStringView name, bool elements);
};

// One walk, no recursion: namespace declarations are pushed when an element
// opens and popped when it closes.
void XmpTree::Data::index()
{
    std::unordered_map<std::string_view, std::vector<const char *>> scope;
    struct Open {
        pugi::xml_node node;
        size_t entry;
        std::vector<std::string_view> declared;
    };
    std::vector<Open> open;
    const auto resolve = [&](std::string_view prefix, bool element) -> const char * {
        if (prefix.empty() && !element)
            return "";
        const auto found = scope.find(prefix);
        if (found != scope.end() && !found->second.empty())
            return found->second.back();
        return fallback(prefix);
    };
    const auto close = [&]() {
        Open &top = open.back();
        entries[top.entry].end = entries.size();
        for (std::string_view prefix : top.declared)
            scope[prefix].pop_back();
        open.pop_back();
    };

    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            Open opened{node, entries.size(), {}};
            for (pugi::xml_attribute a : node.attributes()) {
                const std::string_view name = a.name();
                if (name == "xmlns" || name.starts_with("xmlns:")) {
                    const std::string_view prefix = name.size() > 5 ? name.substr(6) : std::string_view();
                    scope[prefix].push_back(a.value());
                    opened.declared.push_back(prefix);
                }
            }
            const auto [prefix, local] = splitName(node.name());
            entries.push_back({node, {}, resolve(prefix, true), local});
            for (pugi::xml_attribute a : node.attributes()) {
                const std::string_view name = a.name();
                if (name == "xmlns" || name.starts_with("xmlns:"))
                    continue;
                const auto [attributePrefix, attributeLocal] = splitName(name);
                entries.push_back({node, a, resolve(attributePrefix, false), attributeLocal});
            }
            open.push_back(std::move(opened));
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
        } else if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Leave every element that ends here.
        while (node && !node.next_sibling()) {
            if (!open.empty() && open.back().node == node)
                close();
            node = node.parent();
        }
        if (!node)
            break;
        if (!open.empty() && open.back().node == node)
            close();
        node = node.next_sibling();
    }
    while (!open.empty())
        close();
}

std::vector<size_t> XmpTree::Data::matches(QStringView name, bool elements)
{
    const std::string wanted = name.toUtf8().toStdString();
    const auto [prefix, local] = splitName(wanted);
    const char *uri = fallback(prefix);
    std::vector<size_t> found;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        if (bool(e.attribute) != !elements || e.local != local || std::strcmp(e.uri, uri) != 0)
            continue;
        found.push_back(i);
    }
    return found;
}

XmpTree::XmpTree(QByteArrayView utf8) : d_(std::make_unique<Data>())
{
    // The default options leave processing instructions and DOCTYPE
    // declarations unread: no entity of the packet's own is expanded.
    const pugi::xml_parse_result result =
        d_->document.load_buffer(utf8.data(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        d_->error = QStringLiteral("Malformed XMP at byte %1: %2.")
                        .arg(result.offset)
                        .arg(QString::fromLatin1(result.description()));
        d_->document.reset();
        return;
    }
    d_->index();
}

XmpTree::~XmpTree() = default;

bool XmpTree::isValid() const
{
    return d_->error.isEmpty();
}

QString XmpTree::error() const
{
    return d_->error;
}

QStringList XmpTree::attributeValues(QStringView name) const
{
    QStringList values;
    for (size_t i : d_->matches(name, false))
        values.append(QString::fromUtf8(d_->entries[i].attribute.value()));
    return values;
}

std::optional<XmpTree::Element> XmpTree::firstElement(QStringView name) const
{
    const std::vector<size_t> found = d_->matches(name, true);
    if (found.empty())
        return std::nullopt;
    const auto &entries = d_->entries;
    const size_t at = found.front();
    const char *rdf = usualNamespace("rdf");
    Element element;
    element.text = textBelow(entries[at].element);
    for (size_t i = at + 1; i < entries[at].end; ++i) {
        const Data::Entry &e = entries[i];
        if (e.attribute)
            continue;
        element.hasChildElements = true;
        if (e.local == "li" && std::strcmp(e.uri, rdf) == 0) {
            element.items.append(textBelow(e.element).trimmed());
            i = e.end - 1;
        }
    }
    return element;
}

QStringList XmpTree::textOnlyElements(QStringView name) const
{
    QStringList texts;
    for (size_t i : d_->matches(name, true)) {
        const pugi::xml_node element = d_->entries[i].element;
        bool textOnly = true;
        for (pugi::xml_node child : element.children())
            textOnly = textOnly && (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata);
        if (textOnly)
            texts.append(textBelow(element));
    }
    return texts;
}

} // namespace xmp
