// CMd5 over libcrypto's EVP interface. The implementation is fetched once for the process: an implicit
// fetch on every EVP_DigestInit_ex goes through the provider's store, and the hash workers start a digest
// for every chunk and every part of one.
#include "platform/system/Md5.h"

#include <openssl/evp.h>

#include <new>

namespace {

EVP_MD_CTX* Context(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// Never freed: it lives as long as the library does.
const EVP_MD* Md5Implementation()
{
    static const EVP_MD* const md = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched != nullptr ? fetched : EVP_md5();
    }();
    return md;
}

bool Start(void* p) { return p != nullptr && EVP_DigestInit_ex(Context(p), Md5Implementation(), nullptr) == 1; }

}  // namespace

CMd5::CMd5() : m_context(EVP_MD_CTX_new())
{
    if (!Start(m_context)) m_failed = true;
}

CMd5::~CMd5() { EVP_MD_CTX_free(Context(m_context)); }

void CMd5::Update(const void* data, size_t n)
{
    if (m_failed || n == 0) return;
    if (m_finished) {
        m_finished = false;
        if (!Start(m_context)) m_failed = true;
    }
    if (!m_failed && EVP_DigestUpdate(Context(m_context), data, n) != 1) m_failed = true;
}

bool CMd5::Final(Md5Digest* digest)
{
    if (m_finished && !m_failed && !Start(m_context)) m_failed = true;
    unsigned int length = 0;
    const bool ok =
        !m_failed && EVP_DigestFinal_ex(Context(m_context), digest->data(), &length) == 1 && length == digest->size();
    // The next digest starts when its first bytes come.
    m_finished = true;
    return ok;
}

std::unique_ptr<IMd5> MakeMd5()
{
    auto md5 = std::unique_ptr<CMd5>(new (std::nothrow) CMd5);
    if (!md5 || !md5->Usable()) return nullptr;
    return md5;
}
