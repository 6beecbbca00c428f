/*
 * Turns the facts gathered about a server certificate into a verdict. judge takes the SSL policy's
 * error, or, where the policy passed, the first chain fault in a fixed order, and errorOf maps
 * that code to a TlsError, splitting the expiry code by the leaf's time. carriesAddress compares
 * an address's raw bytes with the certificate's IP entries.
 */
#include "platform/windows/certificate_check.h"

#include <windows.h>
// wincrypt.h needs windows.h's types first.
#include <wincrypt.h>

namespace platform::certcheck {

namespace {

// Codes without a case, such as CRYPT_E_REVOKED or CERT_E_WRONG_USAGE, fall to CertificateInvalid.
TlsError errorOf(long code, long leafTime) {
    switch (static_cast<HRESULT>(code)) {
    case S_OK:
        return TlsError::None;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDCA:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
    case TRUST_E_CERT_SIGNATURE:
        return TlsError::Untrusted;
    case CERT_E_CN_NO_MATCH:
        return TlsError::NameMismatch;
    case CERT_E_EXPIRED:
        // An intermediate out of its time while the leaf is within is an expired chain too.
        return leafTime < 0 ? TlsError::NotYetValid : TlsError::Expired;
    default:
        return TlsError::CertificateInvalid;
    }
}

// The chain's faults in the order the policy names them, as its codes.
long chainFault(unsigned long errors) {
    struct Fault {
        unsigned long bits;
        HRESULT code;
    };
    static const Fault faults[] = {
        {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
        {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
        {CERT_TRUST_IS_PARTIAL_CHAIN, CERT_E_CHAINING},
        {CERT_TRUST_IS_CYCLIC, CERT_E_CHAINING},
        {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
        {CERT_TRUST_IS_NOT_TIME_VALID, CERT_E_EXPIRED},
        {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, CERT_E_WRONG_USAGE},
    };
    // The first matching entry wins: a chain both revoked and with an untrusted root gives
    // CRYPT_E_REVOKED. Bits not listed give 0, a pass.
    for (const Fault& f : faults)
        if (errors & f.bits)
            return long(f.code);
    return 0;
}

} // namespace

Verdict judge(long policyError, unsigned long chainErrors, long leafTime) {
    // A nonzero policy error always wins. Only at 0 do chain bits decide: for example, a partial
    // chain gives CERT_E_CHAINING, then Untrusted.
    const long code = policyError != 0 ? policyError : chainFault(chainErrors);
    return {errorOf(code, leafTime), code};
}

bool carriesAddress(const std::vector<QByteArray>& certificateAddresses, const base::ip::TypedAddress& typed) {
    // Compared as whole byte strings of size() bytes, so a 4-byte IPv4 address never equals a
    // 16-byte entry.
    const QByteArrayView wanted(reinterpret_cast<const char*>(typed.bytes.data()), typed.size());
    for (const QByteArray& address : certificateAddresses)
        if (address == wanted)
            return true;
    return false;
}

} // namespace platform::certcheck
