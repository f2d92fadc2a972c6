/*
 * Wraps one OpenSSL digest whose ok flag carries a failure from the set-up through every add() to
 * hex(), so a caller need only test the final text for being empty.
 */
#include "net/Sha256.h"

#include <openssl/evp.h>

namespace updater {

struct Sha256::Context {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    bool ok = md && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1;
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context(std::make_unique<Context>()) {}

Sha256::~Sha256() = default;

void Sha256::add(const char *data, qsizetype size)
{
    if (context->ok)
        context->ok = EVP_DigestUpdate(context->md, data, std::size_t(size)) == 1;
}

QString Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A hasher that failed gives no digest, which matches no release.
    if (!context->ok || EVP_DigestFinal_ex(context->md, digest, &length) != 1)
        return {};
    // The digest is finished: with ok cleared, a later add() does nothing and a second hex()
    // returns empty.
    context->ok = false;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace updater
