/*
 * Turns typed recipient text into MailAddress values and rejects any piece whose name or address
 * holds bytes that could end a command or header line early. parseAddressList cuts the text at
 * each ',' and ';' and hands every piece to parseAddress, which splits off the optional display
 * name and applies both checks.
 */
#include "mail/address.h"

namespace mail {

namespace {

bool unsafe(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// Within the angle brackets of MAIL FROM and RCPT TO these would end the path
// or add parameters to the command.
bool unsafeAddress(const QByteArray& address) {
    for (char c : address) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f || c == '<' || c == '>')
            return true;
    }
    return false;
}

} // namespace

bool parseAddress(QByteArrayView piece, MailAddress& out) {
    out = MailAddress{};
    const qsizetype open = piece.indexOf('<');
    if (open < 0) {
        out.address = piece.toByteArray().trimmed();
    } else {
        const qsizetype close = piece.indexOf('>', open + 1);
        if (close < 0)
            return false;
        out.name = piece.first(open).toByteArray().trimmed();
        out.address = piece.sliced(open + 1, close - open - 1).toByteArray().trimmed();
    }
    return !unsafe(out.name) && !unsafeAddress(out.address);
}

bool parseAddressList(QByteArrayView text, QList<MailAddress>& out) {
    out.clear();
    qsizetype start = 0;
    // The loop runs once past the last separator. "a,b" gives the pieces "a" and "b". Empty text
    // or a trailing comma gives one empty piece, which parses and is skipped.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != ',' && text[end] != ';')
            ++end;
        MailAddress a;
        if (!parseAddress(text.sliced(start, end - start), a))
            return false;
        if (!a.address.isEmpty())
            out.append(a);
        start = end + 1;
    }
    return true;
}

} // namespace mail
