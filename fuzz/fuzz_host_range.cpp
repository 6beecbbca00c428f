// Ranges of the address list on arbitrary text (the input read as Latin-1,
// a character per byte), and on well-formed ranges
// built from the input: a range is never empty, reversed or above the bound;
// an address pair gives the range (or the verdict) that follows from the
// reference reading of its addresses (fuzz/ipv4_reference.h); every range
// written back in the long form reads as the same range; a network reads as
// its hosts.
#include "base/ascii.h"
#include "base/ip_literal.h"
#include "fuzz/ipv4_reference.h"
#include "fuzz/require.h"
#include "monitor/host_line.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using monitor::HostLine;
using monitor::LineKind;

using fuzzing::require;

using base::ascii::isTrimmedSpace;

std::string trimmed(std::string s) {
    while (!s.empty() && isTrimmedSpace(s.front()))
        s.erase(0, 1);
    while (!s.empty() && isTrimmedSpace(s.back()))
        s.pop_back();
    return s;
}

// The kind and the addresses; the views would outlive the text.
HostLine checked(const std::string& bytes) {
    const QString line = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    const HostLine l = monitor::readHostLine(line);
    if (l.kind == LineKind::Range) {
        require(l.first <= l.last);
        require(monitor::rangeSize(l) >= 1 && monitor::rangeSize(l) <= monitor::kMaxRangeAddresses);
        const QString longForm = QString::fromLatin1(base::ip::ipv4Text(l.first) + "-" + base::ip::ipv4Text(l.last));
        const HostLine again = monitor::readHostLine(longForm);
        require(again.kind == LineKind::Range && again.first == l.first && again.last == l.last);
    } else {
        require(l.first == 0 && l.last == 0);
    }
    return {l.kind, {}, {}, l.first, l.last};
}

// "a-b" alone on the line, where a is an address, and b an address or a
// last octet.
void checkSpan(const std::string& line, const HostLine& l) {
    const std::string s = trimmed(line);
    const size_t dash = s.find('-');
    if (dash == std::string::npos || s.find_first_of("-/", dash + 1) != std::string::npos ||
        s.find('/') != std::string::npos)
        return;
    const std::optional<quint32> first = fuzzing::referenceIpv4(trimmed(s.substr(0, dash)));
    if (!first)
        return;
    const std::string right = trimmed(s.substr(dash + 1));
    quint32 last = 0;
    if (const std::optional<quint32> address = fuzzing::referenceIpv4(right)) {
        last = *address;
    } else if (!right.empty() && right.find_first_not_of("0123456789") == std::string::npos) {
        const size_t digits = right.find_first_not_of('0');
        if (digits != std::string::npos && right.size() - digits > 3)
            return;
        const quint32 octet = digits == std::string::npos ? 0 : quint32(std::stoul(right.substr(digits)));
        if (octet > 255) {
            require(l.kind == LineKind::Malformed);
            return;
        }
        last = (*first & ~0xFFu) | octet;
    } else {
        return;
    }
    if (right.find_first_of(" \t\n\v\f\r") != std::string::npos)
        return; // blanks inside the last address: a description follows, or no range
    if (last < *first)
        require(l.kind == LineKind::Malformed);
    else if (last - *first >= monitor::kMaxRangeAddresses)
        require(l.kind == LineKind::TooLarge);
    else
        require(l.kind == LineKind::Range && l.first == *first && l.last == last);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkSpan(text, checked(text));

    // A network built from the first five bytes, with a description after it.
    if (size >= 5) {
        const quint32 a = quint32(data[0]) << 24 | quint32(data[1]) << 16 | quint32(data[2]) << 8 | data[3];
        const int bits = data[4] % 40;
        const std::string line = base::ip::ipv4Text(a).toStdString() + "/" + std::to_string(bits) +
                                 std::string(size > 5 ? " " : "") + text.substr(5);
        const HostLine l = checked(line);
        if (bits > 32) {
            require(l.kind == LineKind::Malformed);
        } else if (bits < 16) {
            require(l.kind == LineKind::TooLarge);
        } else {
            const quint64 total = quint64(1) << (32 - bits);
            const quint32 network = quint32(a & ~(total - 1));
            const quint32 hosts = bits >= 31 ? quint32(total) : quint32(total - 2);
            require(l.kind == LineKind::Range && monitor::rangeSize(l) == hosts);
            require(l.first == (bits >= 31 ? network : network + 1));
        }
    }
    return 0;
}
