// Lines of the address list on arbitrary bytes: the line is its leading
// blanks, the host and the rest; the host ends at a character boundary, so a
// description never starts inside a GBK or GB18030 character; a Host is
// never a number that is no address; the host's address is the reference
// reading (fuzz/ipv4_reference.h); and a description put after any host line
// comes back as it was, without changing what the host is.
#include "base/ip_literal.h"
#include "fuzz/ipv4_reference.h"
#include "fuzz/require.h"
#include "monitor/host_line.h"
#include "platform/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using monitor::HostLine;
using monitor::LineKind;

using fuzzing::require;

// Character boundaries of the text, as the code page steps over it.
std::vector<char> boundaries(QByteArrayView s) {
    std::vector<char> at(size_t(s.size()) + 1, 0);
    for (qsizetype i = 0; i < s.size(); i += platform::codepage::characterLength(s, i))
        at[size_t(i)] = 1;
    at.back() = 1;
    return at;
}

bool isAsciiBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

HostLine checked(QByteArrayView line) {
    const HostLine l = monitor::readHostLine(line);
    const bool host = l.kind != LineKind::Blank && l.kind != LineKind::Comment;
    require(host == !l.host.isEmpty());
    if (!host)
        return l;
    // Views into the line: blanks, the host, the rest.
    const qsizetype begin = l.host.data() - line.data();
    require(begin >= 0 && begin + l.host.size() + l.rest.size() == line.size());
    require(l.rest.data() == l.host.data() + l.host.size());
    const std::vector<char> at = boundaries(line);
    require(at[size_t(begin)] && at[size_t(begin + l.host.size())]);
    require(l.host[0] != '#');
    if (!l.rest.isEmpty())
        require(isAsciiBlank(l.rest[0]) || l.rest.startsWith("\xA1\xA1"));
    const QByteArrayView d = l.description();
    require(d.isEmpty() || (d.data() >= l.rest.data() && d.data() + d.size() <= l.rest.data() + l.rest.size()));
    if (!d.isEmpty()) {
        const qsizetype start = d.data() - line.data();
        require(at[size_t(start)] && at[size_t(start + d.size())] && !isAsciiBlank(d[0]));
    }

    const std::string h = l.host.toByteArray().toStdString();
    const std::optional<quint32> v4 = base::ip::readIpv4(l.host);
    require(v4 == fuzzing::referenceIpv4(h));
    if (l.kind == LineKind::Host && base::ip::isNumeric(l.host))
        require(v4.has_value());
    if (v4)
        require(l.kind == LineKind::Host);
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const HostLine l = checked(text);

    // The same host with a description of the input's own bytes after it.
    if (l.kind == LineKind::Blank || l.kind == LineKind::Comment || l.kind == LineKind::Malformed)
        return 0;
    const QByteArray hostText = l.host.toByteArray();
    const qsizetype cut = qsizetype(size / 2);
    QByteArray description = text.sliced(cut).trimmed();
    // A description that starts with "/" or "-" and a number, or a number
    // after a host that ends in one of them, would make a range of the
    // host; one that starts with a blank would not be its own.
    const bool number =
        !description.isEmpty() && (description[0] == '.' || (description[0] >= '0' && description[0] <= '9'));
    if (description.isEmpty() || description[0] == '/' || description[0] == '-' ||
        (number && (hostText.endsWith('/') || hostText.endsWith('-'))) || description.startsWith("\xA1\xA1") ||
        !boundaries(text)[size_t(cut)])
        return 0;
    const QByteArray described = hostText + " " + description;
    if (!boundaries(described)[size_t(hostText.size())])
        return 0; // the host ends in a lone lead byte, which would take the blank
    const HostLine again = checked(described);
    require(again.kind == l.kind && again.first == l.first && again.last == l.last);
    require(again.host.toByteArray() == hostText);
    require(!again.description().isEmpty() && description.startsWith(again.description()));
    return 0;
}
