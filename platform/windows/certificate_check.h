#pragma once
// What our check of a server's certificate concludes, apart from the calls
// that gather its facts (tls_schannel.cpp), so that every verdict can be
// tested without a server: Schannel itself checks nothing (the credentials ask
// for manual validation), the chain is built and judged by CryptoAPI against
// the Windows trust store, and an IP literal is matched by us, since the SSL
// chain policy does not match one everywhere (Wine's does not at all).

#include "base/ip_literal.h"
#include "platform/tls.h"

#include <QByteArray>
#include <vector>

namespace platform::certcheck {

// What is told of a refused certificate: the fault, and its code for
// TlsStatus::verifyCode (a CERT_E_* / TRUST_E_* / CRYPT_E_* code).
struct Verdict {
    TlsError error = TlsError::None;
    long code = 0;
};

// The verdict on a built chain. policyError: CertVerifyCertificateChainPolicy's
// with CERT_CHAIN_POLICY_SSL (0 or a code). chainErrors: the chain's own
// TrustStatus.dwErrorStatus (CERT_TRUST_* bits), which decides where the
// policy let a fault of the chain pass: Wine's passes a chain that ends at no
// root at all. Bits that the policy may rightly overlook (time nesting,
// revocation that was not asked for) are not faults here either. leafTime
// says where now lies against the leaf's validity, as CertVerifyTimeValidity
// gives it (-1 before, 0 within, 1 after): one code stands for both ends of
// the period.
Verdict judge(long policyError, unsigned long chainErrors, long leafTime);

// Whether the certificate carries the typed address among its IP addresses
// (the raw bytes of its subjectAltName entries: 4 for IPv4, 16 for IPv6).
// An IPv4 address does not match its IPv4-mapped IPv6 form, nor the reverse;
// the zone of a typed IPv6 address names our interface and takes no part.
bool carriesAddress(const std::vector<QByteArray>& certificateAddresses, const base::ip::TypedAddress& typed);

} // namespace platform::certcheck
