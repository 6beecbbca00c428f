#pragma once
// The mail's wire form: the program's texts as the bytes a server and a
// recipient get (GBK, and GB18030 for what GBK cannot hold), and the pieces of
// a plain-text mail made of them: header values, the date and the body.
// wireText() is the one place where a text of the mail becomes bytes; the
// envelope, the login and the message all take theirs from it.
//
// Error contract: pure functions; they cannot fail and never throw.

#include "mail/address.h"
#include "platform/local_host.h"

#include <QByteArrayView>
#include <QList>
#include <QStringView>

namespace mail {

// The bytes of a text on the wire, in the program's code page.
QByteArray wireText(QStringView text);

// Unchanged when every byte is below 0x80, else RFC 2047 "B" words labelled as
// bodyCharset labels the text, each holding whole characters and at most
// kMaxEncodedChars base64 characters, every word after the first folded onto
// its own line with "\r\n ".
inline constexpr int kMaxEncodedChars = 62;
QByteArray encodeHeaderText(QByteArrayView text);

// "name <addr>" with the name encoded, or the bare address; items joined with ",".
QByteArray formatAddressItem(const MailAddress& address);
QByteArray formatAddressItems(const QList<MailAddress>& addresses);

// A header field ("Name: value", folded or not, without its CRLF) folded so
// that no line passes kMaxHeaderLine characters (RFC 5322 2.1.1): a line
// breaks before a blank, and in an address list (`addressList`) also after a
// comma between items, where the continuation's blank is added. A stretch with
// neither (one very long address) stays whole: it cannot be folded.
inline constexpr qsizetype kMaxHeaderLine = 78;
QByteArray foldHeaderField(QByteArrayView field, bool addressList);

// The name EHLO and HELO give (RFC 5321 4.1.4): the machine's fully qualified
// name when it has one (a domain name with a dot), else the address literal
// of our end of the connection: "[192.0.2.7]", "[IPv6:2001:db8::7]".
QByteArray greetingName(QByteArrayView hostName, QByteArrayView localAddress);

// "Fri, 11 Dec 2026 12:00:27 +0800": English names whatever the locale.
QByteArray formatDate(const platform::LocalTime& time);

// "<yyyymmddhhmmss.token@domain>" (RFC 5322 3.6.4); token must be unique per mail.
QByteArray formatMessageId(const platform::LocalTime& time, QByteArrayView token, QByteArrayView domain);

// The domain of the sender's address when it is a plain domain name, else the
// host name when it is one, else "localhost": a Message-ID's right part must
// be a dot-atom.
QByteArray messageIdDomain(QByteArrayView senderAddress, QByteArrayView hostName);

// "us-ascii" when every byte is below 0x80, else "gb2312" when GBK reads the
// text (the label mail clients take for GBK), else "GB18030".
QByteArray bodyCharset(QByteArrayView body);

// Base64 in lines of 76, each ended by "\r\n"; the last group is always
// followed by "\r\n", so an empty body is one empty line.
QByteArray encodeBody(QByteArrayView body);

} // namespace mail
