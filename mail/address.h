#pragma once
// Mail addresses as typed into the settings: "addr" or "Display Name <addr>".
//
// Error contract: the parsers return false for a malformed text and leave
// their output unspecified; they never throw.

#include <QByteArray>

#include <QByteArrayView>
#include <QList>

namespace mail {

// One mail address with the display name typed before it.
struct MailAddress {
    QByteArray name;    // display name, empty when none
    QByteArray address; // empty when none was given
};

// One piece. Without "<" the piece is a bare address; with "<" the display name
// is what comes before the first "<" and the address what lies between it and
// the next ">" (anything after that is ignored). Both are trimmed. Malformed:
// a "<" without a ">" after it, a CR, LF or NUL left in the name, or a blank,
// "<", ">" or control byte left in the address: these could start a new
// command or header line, or add parameters to MAIL FROM and RCPT TO.
bool parseAddress(QByteArrayView piece, MailAddress& out);

// A recipient list split at every "," and ";"; pieces whose address is empty are skipped.
bool parseAddressList(QByteArrayView text, QList<MailAddress>& out);

} // namespace mail
