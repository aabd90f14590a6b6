// MD5 over OpenSSL's libcrypto (its EVP interface, which picks the fastest implementation the processor
// has): only Md5.cpp sees the library, and only what links zelmar_md5 links it.
#pragma once

#include "platform/system/Digest.h"

#include <memory>

class CMd5 final : public IMd5 {
public:
    CMd5();
    ~CMd5() override;
    CMd5(const CMd5&) = delete;
    CMd5& operator=(const CMd5&) = delete;

    // False when the library could not set up a digest; every digest it gives is then refused.
    bool Usable() const { return m_context != nullptr && !m_failed; }
    void Update(const void* data, size_t n) override;
    bool Final(Md5Digest* digest) override;

private:
    void* m_context = nullptr;  // EVP_MD_CTX
    bool m_failed = false;
    bool m_finished = false;  // Final ran: the context starts again before it takes more
};

// The Md5Maker of this implementation.
std::unique_ptr<IMd5> MakeMd5();
