#pragma once
// SHA-256 of a stream of pieces, through OpenSSL's libcrypto (the one Qt's
// own TLS uses): it takes the processor's SHA instructions where there are
// some, several times the speed of QCryptographicHash, so a large installer
// is hashed as fast as it arrives.

#include <QByteArray>
#include <QString>

#include <memory>

namespace updater {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const char *data, qsizetype size);
    void add(const QByteArray &bytes) { add(bytes.constData(), bytes.size()); }
    // The digest as lower-case hex (empty when hashing failed); the hasher
    // is spent afterwards.
    QString hex();

private:
    struct Context;
    std::unique_ptr<Context> context;
};

} // namespace updater
