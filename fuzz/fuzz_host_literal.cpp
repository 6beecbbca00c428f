// Host texts on arbitrary bytes: literalTarget reads an IPv6 address exactly
// where inet_pton does (after blanks, brackets and a zone are taken off), an
// IPv4 address exactly where the reference reading does
// (fuzz/ipv4_reference.h), gives a number that is no address no lookup, and
// the text of every address it gives reads back as the same address; an IPv6
// line is never read as an IPv4 range.
#include "base/ascii.h"
#include "base/ip_literal.h"
#include "fuzz/ipv4_reference.h"
#include "fuzz/require.h"
#include "monitor/host_line.h"
#include "platform/resolve.h"

#include <QString>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace platform::echo;
using namespace sweep;

namespace {

using fuzzing::require;

using base::ascii::isTrimmedSpace;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Target> got = literalTarget(text);
    require(got == literalTarget(text));
    const bool v6Line =
        got && (got->address ? got->address->family == IpAddress::Family::V6 : got->failure == Outcome::UnknownZone);
    if (v6Line)
        require(monitor::readHostLine(QString::fromLatin1(text)).kind == monitor::LineKind::Host);

    std::string s(text.constData(), size_t(text.size()));
    while (!s.empty() && isTrimmedSpace(s.front()))
        s.erase(0, 1);
    while (!s.empty() && isTrimmedSpace(s.back()))
        s.pop_back();
    const std::string plain = s;
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']')
        s = s.substr(1, s.size() - 2);
    const std::string address = s.substr(0, s.find('%'));
    in6_addr a{};
    const bool v6 = s.find('\0') == std::string::npos && s.find(':') != std::string::npos &&
                    inet_pton(AF_INET6, address.c_str(), &a) == 1;
    if (v6) {
        require(got.has_value());
        if (got->address)
            require(got->address->family == IpAddress::Family::V6 &&
                    std::memcmp(got->address->bytes.data(), &a, 16) == 0);
        else
            require(got->failure == Outcome::UnknownZone && s.find('%') != std::string::npos);
    } else if (const std::optional<quint32> v4 = fuzzing::referenceIpv4(plain)) {
        require(got.has_value() && got->address && got->address->family == IpAddress::Family::V4 &&
                got->address->v4NetworkOrder() == htonl(*v4));
    } else if (base::ip::isNumeric(QByteArrayView(plain.data(), qsizetype(plain.size())))) {
        require(got.has_value() && !got->address && got->failure == Outcome::Unresolved);
    } else {
        require(!got || (got->address && got->address->family == IpAddress::Family::V4) ||
                (!got->address && got->failure == Outcome::Unresolved));
    }
    if (got && got->address) {
        QByteArray again = got->address->toText();
        if (got->address->scope)
            again += '%' + QByteArray::number(got->address->scope);
        require(literalTarget(again) == got);
    }
    return 0;
}
