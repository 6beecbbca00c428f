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
using platform::certcheck::verdict;

TEST(CertificateVerdict, PolicyCodesAsTheOperatorIsTold) {
    struct {
        const char* name;
        HRESULT policy;
        long leafTime;
        TlsError expected;
    } const rows[] = {
        {"passed", S_OK, 0, TlsError::None},
        {"self-signed or unknown root", CERT_E_UNTRUSTEDROOT, 0, TlsError::Untrusted},
        {"no chain to a root", CERT_E_CHAINING, 0, TlsError::Untrusted},
        {"untrusted CA", CERT_E_UNTRUSTEDCA, 0, TlsError::Untrusted},
        {"bad signature", TRUST_E_CERT_SIGNATURE, 0, TlsError::Untrusted},
        {"name not in the certificate", CERT_E_CN_NO_MATCH, 0, TlsError::NameMismatch},
        {"leaf past its end", CERT_E_EXPIRED, 1, TlsError::Expired},
        {"leaf before its start", CERT_E_EXPIRED, -1, TlsError::NotYetValid},
        // The leaf is within its time: an intermediate is not.
        {"intermediate past its end", CERT_E_EXPIRED, 0, TlsError::Expired},
        {"not for servers", CERT_E_WRONG_USAGE, 0, TlsError::CertificateInvalid},
        {"revoked", CRYPT_E_REVOKED, 0, TlsError::CertificateInvalid},
        {"not a CA", TRUST_E_BASIC_CONSTRAINTS, 0, TlsError::CertificateInvalid},
    };
    for (const auto& r : rows)
        EXPECT_EQ(verdict(long(r.policy), r.leafTime), r.expected) << r.name;
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

platform::ip::Address address(const char* text) {
    return platform::ip::readAddress(text).value();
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
