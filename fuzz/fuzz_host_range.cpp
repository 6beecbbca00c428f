// classifyLine on arbitrary bytes, and on well-formed ranges built from the
// input: a range is never empty, reversed or above the bound; an address
// pair that inet_pton reads gives the range (or the verdict) that follows
// from inet_pton's addresses; every range written back in the long form
// reads as the same range; a network reads as its hosts.
#include "fuzz/require.h"
#include "monitor/host_range.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using monitor::HostLine;
using monitor::LineKind;

using fuzzing::require;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimmed(std::string s) {
    while (!s.empty() && isBlank(s.front()))
        s.erase(0, 1);
    while (!s.empty() && isBlank(s.back()))
        s.pop_back();
    return s;
}

bool pton(const std::string& s, quint32& out) {
    in_addr a{};
    if (s.find_first_not_of("0123456789.") != std::string::npos || inet_pton(AF_INET, s.c_str(), &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

HostLine checked(QByteArrayView line) {
    const HostLine l = monitor::classifyLine(line);
    if (l.kind == LineKind::Range) {
        require(l.first <= l.last);
        require(monitor::rangeSize(l) >= 1 && monitor::rangeSize(l) <= monitor::kMaxRangeAddresses);
        const std::string longForm =
            (monitor::dottedAddress(l.first) + "-" + monitor::dottedAddress(l.last)).toStdString();
        const HostLine again = monitor::classifyLine(QByteArrayView(longForm.data(), qsizetype(longForm.size())));
        require(again.kind == LineKind::Range && again.first == l.first && again.last == l.last);
    } else {
        require(l.first == 0 && l.last == 0);
    }
    return l;
}

// "a-b" where inet_pton reads a, and b is an address or a last octet.
void checkSpan(const std::string& line, const HostLine& l) {
    const std::string s = trimmed(line);
    const size_t dash = s.find('-');
    if (dash == std::string::npos || s.find_first_of("-/", dash + 1) != std::string::npos ||
        s.find('/') != std::string::npos)
        return;
    quint32 first = 0, last = 0;
    if (!pton(trimmed(s.substr(0, dash)), first))
        return;
    const std::string right = trimmed(s.substr(dash + 1));
    quint32 octet = 0;
    if (pton(right, last)) {
    } else if (!right.empty() && right.size() <= 3 && right.find_first_not_of("0123456789") == std::string::npos &&
               (right.size() == 1 || right[0] != '0') && (octet = quint32(std::stoul(right))) <= 255) {
        last = (first & ~0xFFu) | octet;
    } else {
        return;
    }
    if (last < first)
        require(l.kind == LineKind::Malformed);
    else if (last - first >= monitor::kMaxRangeAddresses)
        require(l.kind == LineKind::TooLarge);
    else
        require(l.kind == LineKind::Range && l.first == first && l.last == last);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkSpan(text, checked(QByteArrayView(text.data(), qsizetype(text.size()))));

    // A network built from the first five bytes.
    if (size >= 5) {
        const quint32 a = quint32(data[0]) << 24 | quint32(data[1]) << 16 | quint32(data[2]) << 8 | data[3];
        const int bits = data[4] % 40;
        const std::string line =
            monitor::dottedAddress(a).toStdString() + "/" + std::to_string(bits) + std::string(size > 5 ? " " : "");
        const HostLine l = checked(QByteArrayView(line.data(), qsizetype(line.size())));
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
