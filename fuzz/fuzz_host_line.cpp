// Lines of the address list on arbitrary text (the input read as UTF-8): the
// line is its leading blanks, the host and the rest; the host ends at a
// character boundary, so a description never starts inside a surrogate pair;
// a Host is never a number that is no address; the host's address is the
// reference reading (fuzz/ipv4_reference.h); and a description put after any
// host line comes back as it was, without changing what the host is.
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

constexpr QChar kFullWidthSpace = u'\u3000';

// Not between the two halves of a surrogate pair.
bool isBoundary(QStringView s, qsizetype at) {
    return at <= 0 || at >= s.size() || !(s[at - 1].isHighSurrogate() && s[at].isLowSurrogate());
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == kFullWidthSpace;
}

HostLine checked(QStringView line) {
    const HostLine l = monitor::readHostLine(line);
    const bool host = l.kind != LineKind::Blank && l.kind != LineKind::Comment;
    require(host == !l.host.isEmpty());
    if (!host)
        return l;
    // Views into the line: blanks, the host, the rest.
    const qsizetype begin = l.host.data() - line.data();
    require(begin >= 0 && begin + l.host.size() + l.rest.size() == line.size());
    require(l.rest.data() == l.host.data() + l.host.size());
    require(isBoundary(line, begin) && isBoundary(line, begin + l.host.size()));
    require(l.host[0] != u'#' && !isBlank(l.host[0]));
    if (!l.rest.isEmpty())
        require(isBlank(l.rest[0]));
    const QStringView d = l.description();
    require(d.isEmpty() || (d.data() >= l.rest.data() && d.data() + d.size() <= l.rest.data() + l.rest.size()));
    if (!d.isEmpty()) {
        const qsizetype start = d.data() - line.data();
        require(isBoundary(line, start) && isBoundary(line, start + d.size()) && !isBlank(d[0]) && !isBlank(d.back()));
    }

    const QByteArray bytes = l.host.toUtf8();
    const std::optional<quint32> v4 = base::ip::readIpv4(bytes);
    require(v4 == fuzzing::referenceIpv4(bytes.toStdString()));
    if (l.kind == LineKind::Host && base::ip::isNumeric(bytes))
        require(v4.has_value());
    if (v4)
        require(l.kind == LineKind::Host);
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const HostLine l = checked(text);

    // The same host with a description of the input's own text after it.
    if (l.kind == LineKind::Blank || l.kind == LineKind::Comment || l.kind == LineKind::Malformed)
        return 0;
    const QString hostText = l.host.toString();
    const qsizetype cut = text.size() / 2;
    const QString description = text.sliced(cut).trimmed();
    // A description that starts with "/" or "-" and a number, or a number
    // after a host that ends in one of them, would make a range of the
    // host; one that starts with a blank would not be its own.
    const bool number =
        !description.isEmpty() && (description[0] == u'.' || (description[0] >= u'0' && description[0] <= u'9'));
    if (description.isEmpty() || description[0] == u'/' || description[0] == u'-' ||
        (number && (hostText.endsWith(u'/') || hostText.endsWith(u'-'))) || isBlank(description[0]) ||
        !isBoundary(text, cut))
        return 0;
    const QString described = hostText + u' ' + description;
    const HostLine again = checked(described);
    require(again.kind == l.kind && again.first == l.first && again.last == l.last);
    require(again.host == hostText);
    require(!again.description().isEmpty() && description.startsWith(again.description()));
    return 0;
}
