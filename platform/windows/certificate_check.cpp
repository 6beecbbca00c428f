#include "platform/windows/certificate_check.h"

#include <windows.h>
// wincrypt.h needs windows.h's types first.
#include <wincrypt.h>

namespace platform::certcheck {

TlsError verdict(long policyError, long leafTime) {
    switch (static_cast<HRESULT>(policyError)) {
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

bool carriesAddress(const std::vector<QByteArray>& certificateAddresses, const ip::Address& typed) {
    const QByteArrayView wanted(reinterpret_cast<const char*>(typed.bytes.data()), typed.size());
    for (const QByteArray& address : certificateAddresses)
        if (address == wanted)
            return true;
    return false;
}

} // namespace platform::certcheck
