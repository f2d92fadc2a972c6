#pragma once
// An XMP packet parsed once by an XML parser: properties found by namespace
// and local name, so that a packet binding its own prefix to a namespace
// reads the same as one using the usual prefix. Entities, character
// references and CDATA sections come out decoded. A packet that is not
// well-formed XML reads as empty, with the parser's error kept.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

namespace xmp {

class XmpTree {
public:
    // One element property: its whole text and its rdf:li items (trimmed,
    // empty items kept; items inside items belong to the outer one).
    struct Element {
        QString text;
        QStringList items;
        bool hasChildElements = false;
    };

    explicit XmpTree(QByteArrayView utf8);
    ~XmpTree();
    XmpTree(const XmpTree &) = delete;
    XmpTree &operator=(const XmpTree &) = delete;

    bool isValid() const;
    // The parser's complaint and where; empty for a valid packet.
    QString error() const;

    // Names are qualified with the usual prefix ("dc:title", "xmp:Rating");
    // a prefix the packet does not declare stands for its usual namespace.
    // Every attribute of that name, in document order.
    QStringList attributeValues(QStringView name) const;
    // The first element of that name.
    std::optional<Element> firstElement(QStringView name) const;
    // The text of every element of that name that holds text only.
    QStringList textOnlyElements(QStringView name) const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

} // namespace xmp
