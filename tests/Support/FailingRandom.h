// Test support: makes the TLS library's random generator fail (RAND_bytes
// answers 0) for as long as the object lives, then gives the generator back.
// The generator is process-wide: no other thread may need it meanwhile.
#pragma once

#include <openssl/rand.h>

namespace LumenTest
{

// The method interface is deprecated in OpenSSL 3 but still honoured, and it is the one way
// to make the real generator report failure.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

class CFailingRandom
{
public:
    CFailingRandom() : m_pSaved(RAND_get_rand_method()) { RAND_set_rand_method(&FAILING); }
    ~CFailingRandom() { RAND_set_rand_method(m_pSaved); }
    CFailingRandom(const CFailingRandom&) = delete;
    CFailingRandom& operator=(const CFailingRandom&) = delete;

private:
    static int Fail(unsigned char*, int) { return 0; }
    static int NoStatus() { return 0; }
    static constexpr RAND_METHOD FAILING = {nullptr, Fail, nullptr, nullptr, Fail, NoStatus};

    const RAND_METHOD* m_pSaved;
};

#pragma GCC diagnostic pop

} // namespace LumenTest
