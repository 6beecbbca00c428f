// Our verdict on a server's certificate from the facts CryptoAPI gives, case
// by case: also those that no test server here shows (a certificate not yet
// valid, an intermediate out of its time, a wrong key usage, IPv6 addresses).
#include "platform/windows/certificate_check.h"

#include <windows.h>
// wincrypt.h needs windows.h's types first.
#include <wincrypt.h>

#include <gtest/gtest.h>

namespace {

using platform::TlsError;
using platform::certcheck::carriesAddress;
using platform::certcheck::judge;

TEST(CertificateVerdict, PolicyAndChainAsTheOperatorIsTold) {
    constexpr unsigned long kNone = 0;
    struct {
        const char* name;
        HRESULT policy;
        unsigned long chain; // CERT_TRUST_* error bits
        long leafTime;
        TlsError expected;
        HRESULT code;
    } const rows[] = {
        {"passed", S_OK, kNone, 0, TlsError::None, S_OK},
        {"self-signed or unknown root", CERT_E_UNTRUSTEDROOT, CERT_TRUST_IS_UNTRUSTED_ROOT, 0, TlsError::Untrusted,
         CERT_E_UNTRUSTEDROOT},
        {"no chain to a root", CERT_E_CHAINING, CERT_TRUST_IS_PARTIAL_CHAIN, 0, TlsError::Untrusted, CERT_E_CHAINING},
        {"untrusted CA", CERT_E_UNTRUSTEDCA, kNone, 0, TlsError::Untrusted, CERT_E_UNTRUSTEDCA},
        {"bad signature", TRUST_E_CERT_SIGNATURE, CERT_TRUST_IS_NOT_SIGNATURE_VALID, 0, TlsError::Untrusted,
         TRUST_E_CERT_SIGNATURE},
        {"name not in the certificate", CERT_E_CN_NO_MATCH, kNone, 0, TlsError::NameMismatch, CERT_E_CN_NO_MATCH},
        {"leaf past its end", CERT_E_EXPIRED, CERT_TRUST_IS_NOT_TIME_VALID, 1, TlsError::Expired, CERT_E_EXPIRED},
        {"leaf before its start", CERT_E_EXPIRED, CERT_TRUST_IS_NOT_TIME_VALID, -1, TlsError::NotYetValid,
         CERT_E_EXPIRED},
        // The leaf is within its time: an intermediate is not.
        {"intermediate past its end", CERT_E_EXPIRED, CERT_TRUST_IS_NOT_TIME_VALID, 0, TlsError::Expired,
         CERT_E_EXPIRED},
        {"not for servers", CERT_E_WRONG_USAGE, CERT_TRUST_IS_NOT_VALID_FOR_USAGE, 0, TlsError::CertificateInvalid,
         CERT_E_WRONG_USAGE},
        {"revoked", CRYPT_E_REVOKED, CERT_TRUST_IS_REVOKED, 0, TlsError::CertificateInvalid, CRYPT_E_REVOKED},
        {"not a CA", TRUST_E_BASIC_CONSTRAINTS, CERT_TRUST_INVALID_BASIC_CONSTRAINTS, 0, TlsError::CertificateInvalid,
         TRUST_E_BASIC_CONSTRAINTS},
        // The policy's word comes first where it has one.
        {"policy names the name, chain the root", CERT_E_CN_NO_MATCH, CERT_TRUST_IS_UNTRUSTED_ROOT, 0,
         TlsError::NameMismatch, CERT_E_CN_NO_MATCH},
        // Where the policy lets a fault of the chain pass (Wine's does for a
        // chain that ends at no root), the chain's own status decides.
        {"partial chain passed by the policy", S_OK, CERT_TRUST_IS_PARTIAL_CHAIN, 0, TlsError::Untrusted,
         CERT_E_CHAINING},
        {"untrusted root passed by the policy", S_OK, CERT_TRUST_IS_UNTRUSTED_ROOT, 0, TlsError::Untrusted,
         CERT_E_UNTRUSTEDROOT},
        {"cyclic chain passed by the policy", S_OK, CERT_TRUST_IS_CYCLIC, 0, TlsError::Untrusted, CERT_E_CHAINING},
        {"bad signature passed by the policy", S_OK, CERT_TRUST_IS_NOT_SIGNATURE_VALID, 0, TlsError::Untrusted,
         TRUST_E_CERT_SIGNATURE},
        {"expired leaf passed by the policy", S_OK, CERT_TRUST_IS_NOT_TIME_VALID, 1, TlsError::Expired, CERT_E_EXPIRED},
        {"future leaf passed by the policy", S_OK, CERT_TRUST_IS_NOT_TIME_VALID, -1, TlsError::NotYetValid,
         CERT_E_EXPIRED},
        {"revoked passed by the policy", S_OK, CERT_TRUST_IS_REVOKED, 0, TlsError::CertificateInvalid, CRYPT_E_REVOKED},
        {"wrong usage passed by the policy", S_OK, CERT_TRUST_IS_NOT_VALID_FOR_USAGE, 0, TlsError::CertificateInvalid,
         CERT_E_WRONG_USAGE},
        {"signature before root", S_OK, CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_NOT_SIGNATURE_VALID, 0,
         TlsError::Untrusted, TRUST_E_CERT_SIGNATURE},
        // What the SSL policy rightly overlooks is no fault.
        {"validity periods not nested", S_OK, CERT_TRUST_IS_NOT_TIME_NESTED, 0, TlsError::None, S_OK},
        {"revocation not checked", S_OK, CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION, 0,
         TlsError::None, S_OK},
    };
    for (const auto& r : rows) {
        const platform::certcheck::Verdict v = judge(long(r.policy), r.chain, r.leafTime);
        EXPECT_EQ(v.error, r.expected) << r.name;
        EXPECT_EQ(v.code, long(r.code)) << r.name;
    }
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

base::ip::TypedAddress address(const char* text) {
    return base::ip::readAddress(text).value();
}

TEST(CertificateVerdict, TypedAddressAgainstTheCertificatesAddresses) {
    const QByteArray v4 = bytes({127, 0, 0, 1});
    const QByteArray v6 = bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const QByteArray mapped = bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1});
    struct {
        const char* typed;
        std::vector<QByteArray> inCertificate;
        bool matches;
    } const rows[] = {
        {"127.0.0.1", {v4}, true},
        {"127.000.000.001", {v4}, true}, // read as the address list reads it
        {"127.0.0.2", {v4}, false},
        {"127.0.0.1", {}, false},      // a certificate with DNS names only
        {"127.0.0.1", {v6, v4}, true}, // any of several
        {"2001:db8::1", {v4, v6}, true},
        {"2001:db8:0:0::1", {v6}, true},
        {"2001:db8::1%7", {v6}, true}, // the zone is ours, not the server's
        {"2001:db8::2", {v6}, false},
        {"127.0.0.1", {mapped}, false}, // the families are kept apart
        {"::ffff:127.0.0.1", {v4}, false},
        {"::ffff:127.0.0.1", {mapped}, true},
        {"127.0.0.1", {bytes({127, 0, 0})}, false}, // a damaged entry
    };
    for (const auto& r : rows)
        EXPECT_EQ(carriesAddress(r.inCertificate, address(r.typed)), r.matches) << r.typed;
}

} // namespace
