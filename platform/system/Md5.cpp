// CMd5 over libcrypto's EVP interface.
#include "platform/system/Md5.h"

#include <openssl/evp.h>

#include <new>

namespace {

EVP_MD_CTX* Context(void* p) { return static_cast<EVP_MD_CTX*>(p); }

bool Start(void* p) { return p != nullptr && EVP_DigestInit_ex(Context(p), EVP_md5(), nullptr) == 1; }

}  // namespace

CMd5::CMd5() : m_context(EVP_MD_CTX_new())
{
    if (!Start(m_context)) m_failed = true;
}

CMd5::~CMd5() { EVP_MD_CTX_free(Context(m_context)); }

void CMd5::Update(const void* data, size_t n)
{
    if (m_failed || n == 0) return;
    if (EVP_DigestUpdate(Context(m_context), data, n) != 1) m_failed = true;
}

bool CMd5::Final(Md5Digest* digest)
{
    unsigned int length = 0;
    const bool ok =
        !m_failed && EVP_DigestFinal_ex(Context(m_context), digest->data(), &length) == 1 && length == digest->size();
    m_failed = !Start(m_context);
    return ok;
}

std::unique_ptr<IMd5> MakeMd5()
{
    auto md5 = std::unique_ptr<CMd5>(new (std::nothrow) CMd5);
    if (!md5 || !md5->Usable()) return nullptr;
    return md5;
}
