// The socket-free parts of the mail facility: the reply reader, the address
// and server-name parsers, the EHLO capabilities and the message format.
#include "mail/address.h"
#include "mail/message_format.h"
#include "mail/server_name.h"
#include "mail/smtp_capabilities.h"
#include "mail/smtp_reply.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

using mail::ReplyParse;
using Text = QByteArray; // bytes as they go on the wire
using platform::codepage::gbk;

// Each case is one buffer given to parseReply. Code, text and consumed are checked only for
// Complete. Consumed counts the whole reply with its line ends: "220 mx ready\r\n" is 3 + 1 + 8 +
// 2 = 14 bytes. For "next reply left" it stops at 7, so the 221 reply is still in the buffer for
// the next call.
TEST(ParseReply, Table) {
    struct {
        const char* name;
        Text data;
        ReplyParse parse;
        int code;
        const char* text; // as the operator reads it
        qsizetype consumed;
    } const cases[] = {
        {"single", "220 mx ready\r\n", ReplyParse::Complete, 220, "mx ready", 14},
        {"multi-line, last decides", "250-mx\r\n250-AUTH LOGIN\r\n354 go on\r\n", ReplyParse::Complete, 354, "go on",
         35},
        {"bare code is a last line", "250-mx\r\n250\r\n", ReplyParse::Complete, 250, "", 13},
        {"other byte continues", "250Xmore\r\n250 end\r\n", ReplyParse::Complete, 250, "end", 19},
        {"LF alone ends a line", "221 bye\n", ReplyParse::Complete, 221, "bye", 8},
        {"text trimmed, controls blanked", "550   no\tway \x01 \r\n", ReplyParse::Complete, 550, "no way", 17},
        {"next reply left", "250 a\r\n221 b\r\n", ReplyParse::Complete, 250, "a", 7},
        {"text in the code page", gbk(u8"550 收件人不存在\r\n"), ReplyParse::Complete, 550, "收件人不存在", 18},
        {"continuation only", "250-mx\r\n", ReplyParse::Incomplete, 0, "", 0},
        {"no line end", "220 mx", ReplyParse::Incomplete, 0, "", 0},
        {"empty", "", ReplyParse::Incomplete, 0, "", 0},
        {"not a code", "hello\r\n", ReplyParse::Malformed, 0, "", 0},
        {"short line", "25\r\n", ReplyParse::Malformed, 0, "", 0},
        {"bad later line", "250-ok\r\nxyz\r\n", ReplyParse::Malformed, 0, "", 0},
    };
    for (const auto& c : cases) {
        mail::Reply reply;
        // consumed starts at -1, so a Complete result that never wrote it cannot match any
        // expected count.
        qsizetype consumed = -1;
        EXPECT_EQ(mail::parseReply(c.data, reply, consumed), c.parse) << c.name;
        if (c.parse == ReplyParse::Complete) {
            EXPECT_EQ(reply.code, c.code) << c.name;
            // The expected text is UTF-8 while the data went through gbk, so a match shows the
            // reply text is decoded from the code page. The GBK case consumes 4 + 6 × 2 + 2 = 18
            // bytes.
            EXPECT_EQ(reply.text, QString::fromUtf8(c.text)) << c.name;
            EXPECT_EQ(consumed, c.consumed) << c.name;
        }
    }
}

// A reply may run to 64 KiB; what has no last line by then is a flood.
TEST(ParseReply, CapsAFlood) {
    // 65536 bytes is the largest reply accepted, counted over all its lines with their line ends.
    constexpr qsizetype kCap = 64 * 1024;
    mail::Reply reply;
    qsizetype consumed = 0;
    // 4 + 65530 + 2 bytes make a reply exactly at the cap, which still completes with consumed
    // equal to kCap.
    const Text oneLine = "250 " + Text(kCap - 6, 'x') + "\r\n";
    EXPECT_EQ(mail::parseReply(oneLine, reply, consumed), ReplyParse::Complete);
    EXPECT_EQ(consumed, kCap);
    Text longLine = oneLine;
    // One more x puts the same single line at 65537 bytes, one over, and it fails as Malformed
    // rather than Incomplete.
    longLine.insert(4, 'x');
    EXPECT_EQ(mail::parseReply(longLine, reply, consumed), ReplyParse::Malformed);
    // A continuation line that has no end yet but already exceeds the cap is Malformed at once,
    // instead of waiting for more data.
    EXPECT_EQ(mail::parseReply(Text("250-") + Text(kCap, 'x'), reply, consumed), ReplyParse::Malformed);

    Text manyLines;
    // A 16-byte line is added only while the 9-byte "250 end\r\n" would still fit after it, so the
    // full reply ends at or under the cap.
    while (manyLines.size() + 16 + 9 <= kCap)
        manyLines += "250-capability\r\n";
    EXPECT_EQ(mail::parseReply(manyLines + "250 end\r\n", reply, consumed), ReplyParse::Complete);
    EXPECT_EQ(reply.text, QStringLiteral("end"));
    // Adding lines until the continuations alone pass the cap makes the same last line arrive too
    // late, so the reply is refused even though it ends properly.
    while (manyLines.size() <= kCap)
        manyLines += "250-capability\r\n";
    EXPECT_EQ(mail::parseReply(manyLines + "250 end\r\n", reply, consumed), ReplyParse::Malformed);
}

// Text after the closing ">" is dropped. A blank or control byte within the address, a second "<",
// or a missing ">" rejects the whole piece. Blanks around the address inside the brackets are
// trimmed. Name and address are compared only for accepted pieces.
TEST(ParseAddress, Table) {
    struct {
        Text piece;
        bool ok;
        Text name, address;
    } const cases[] = {
        {"a@x.cn", true, "", "a@x.cn"},
        {"  a@x.cn \t", true, "", "a@x.cn"},
        {"Ann <a@x.cn>", true, "Ann", "a@x.cn"},
        {" Ann Lee  < a@x.cn > rest <ignored>", true, "Ann Lee", "a@x.cn"},
        {"<a@x.cn>", true, "", "a@x.cn"},
        {"Ann <>", true, "Ann", ""},
        {"", true, "", ""},
        // Nothing typed may end the path or add parameters to MAIL FROM or RCPT TO.
        {"a@x.cn>", false, "", ""},
        {"a@office.test b@office.test", false, "", ""},
        {"Ann <a@x.cn SIZE=1>", false, "", ""},
        {"Ann <a@x.cn> NOTIFY=NEVER", true, "Ann", "a@x.cn"},
        {"<a<b@x.cn>", false, "", ""},
        {"a@x\t.cn", false, "", ""},
        {"a@x\x7f.cn", false, "", ""},
        {"Ann Lee <a@x.cn>", true, "Ann Lee", "a@x.cn"},
        {"Ann <a@x.cn", false, "", ""},
        {"a@x.cn\r\nDATA", false, "", ""},
        {"An\nn <a@x.cn>", false, "", ""},
        {QByteArray("a@x\0.cn", 7), false, "", ""},
        {"a@x.cn\r\n", true, "", "a@x.cn"}, // surrounding white space goes before the check
    };
    for (const auto& c : cases) {
        mail::MailAddress a;
        // Pieces are printed with constData, so for the case with an embedded NUL a failure
        // message shows only the bytes before it.
        EXPECT_EQ(mail::parseAddress(c.piece, a), c.ok) << c.piece.constData();
        if (c.ok) {
            EXPECT_EQ(a.name, c.name) << c.piece.constData();
            EXPECT_EQ(a.address, c.address) << c.piece.constData();
        }
    }
}

TEST(ParseAddressList, SplitsAndSkips) {
    QList<mail::MailAddress> list;
    // The text splits at "," and ";" into six pieces. The empty ones and "<>" produce no entry,
    // leaving three addresses.
    ASSERT_TRUE(mail::parseAddressList("a@x.cn, B <b@x.cn>;;c@x.cn; <> ,", list));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].address, "a@x.cn");
    EXPECT_EQ(list[1].name, "B");
    EXPECT_EQ(list[1].address, "b@x.cn");
    EXPECT_EQ(list[2].address, "c@x.cn");
    // The list held three entries before this call, so the empty result shows the list is
    // replaced, not appended to.
    EXPECT_TRUE(mail::parseAddressList("", list));
    EXPECT_TRUE(list.isEmpty());
    // One bad piece fails the whole list, even when it follows good ones.
    EXPECT_FALSE(mail::parseAddressList("a@x.cn, B <b@x.cn", list));
    // A "," inside the angle brackets splits the piece, leaving a "<" without ">".
    EXPECT_FALSE(mail::parseAddressList("B <b@x.cn,c@x.cn>", list));
    // A blank in place of the separator.
    EXPECT_FALSE(mail::parseAddressList("a@office.test b@office.test", list));
}

// A port must be 1 to 65535. Brackets are accepted only around an IPv6 literal, and an empty zone
// after "%" is refused. A bare IPv6 text is all host, so "fe80::1:2" has no port 2. The host is
// kept as typed, leading zeros included.
TEST(ParseServer, Table) {
    struct {
        Text text;
        bool ok;
        Text host;
        quint16 port;
    } const cases[] = {
        {"smtp.x.cn", true, "smtp.x.cn", 25},
        {" smtp.x.cn ", true, "smtp.x.cn", 25},
        {"127.0.0.1:2525", true, "127.0.0.1", 2525},
        {"smtp.x.cn:465", true, "smtp.x.cn", 465},
        {"[::1]:587", true, "::1", 587},
        {"[::1]", true, "::1", 25},
        {"::1", true, "::1", 25},
        {"fe80::1:2", true, "fe80::1:2", 25},
        {"[fe80::1%eth0]:25", true, "fe80::1%eth0", 25},
        {"192.168.001.010:25", true, "192.168.001.010", 25},
        {"smtp.x.cn:65535", true, "smtp.x.cn", 65535},
        {"smtp.x.cn:", false, "", 0},
        {"smtp.x.cn:0", false, "", 0},
        {"smtp.x.cn:65536", false, "", 0},
        {"smtp.x.cn:25x", false, "", 0},
        {"smtp.x.cn:-1", false, "", 0},
        {":25", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]587", false, "", 0},
        {"[127.0.0.1]:25", false, "", 0},
        {"[smtp:x]:25", false, "", 0},
        {"[::1%]:25", false, "", 0},
        {"a:b:c", false, "", 0},
        {"smtp x.cn", false, "", 0},
        {"smtp.x.cn\r\nQUIT", false, "", 0},
        {"user@smtp.x.cn", false, "", 0},
    };
    for (const auto& c : cases) {
        mail::ServerName name;
        // The second argument is the default port: every accepted case without a port gets 25.
        EXPECT_EQ(mail::parseServer(c.text, 25, name), c.ok) << c.text.constData();
        if (c.ok) {
            EXPECT_EQ(name.host, c.host) << c.text.constData();
            EXPECT_EQ(name.port, c.port) << c.text.constData();
        }
    }
}

// The EHLO reply goes through parseReply first, so capabilities come from its parsed lines, a
// one-line reply included. A keyword counts only as the first word of a line, matched without
// case. Only the first AUTH line sets the mechanisms, and the older "AUTH=LOGIN" form also sets
// login.
TEST(ParseCapabilities, Table) {
    struct {
        const char* name;
        Text reply;
        bool startTls, login, plain;
    } const cases[] = {
        {"starttls and auth", "250-mx\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n", true, true, true},
        {"case blind", "250-mx\r\n250-starttls\r\n250 auth login\r\n", true, true, false},
        {"keyword only, not a parameter", "250-mx\r\n250-X-FOO STARTTLS\r\n250 SIZE 10\r\n", false, false, false},
        {"not a prefix", "250-mx\r\n250 STARTTLSX\r\n", false, false, false},
        {"first AUTH line counts", "250-AUTH PLAIN\r\n250 AUTH LOGIN\r\n", false, false, true},
        {"old AUTH=LOGIN", "250-mx\r\n250 AUTH=LOGIN\r\n", false, true, false},
        {"a one-line reply is a capability line too", "250 STARTTLS\r\n", true, false, false},
    };
    for (const auto& c : cases) {
        mail::Reply reply;
        qsizetype consumed = 0;
        ASSERT_EQ(mail::parseReply(c.reply, reply, consumed), ReplyParse::Complete) << c.name;
        const mail::Capabilities caps = mail::parseCapabilities(reply);
        EXPECT_EQ(caps.startTls, c.startTls) << c.name;
        EXPECT_EQ(caps.login, c.login) << c.name;
        EXPECT_EQ(caps.plain, c.plain) << c.name;
    }
}

TEST(MessageId, FormAndDomain) {
    // The cases bear out the field order: year, month, day, weekday, hour, minute, second, then
    // offset in minutes. The weekday matches the name formatDate writes (5 Fri, 1 Mon, 0 Sun), and
    // 480 minutes is +0800.
    const platform::LocalTime t{2026, 12, 11, 5, 9, 5, 7, 480};
    // The id carries the local clock digits 20261211090507, not shifted by the offset, then the
    // given token and domain.
    EXPECT_EQ(mail::formatMessageId(t, "0a1b", "x.cn"), "<20261211090507.0a1b@x.cn>");
    struct {
        // The sender's domain is used only when it is a plain dotted name. An address literal or
        // an empty label falls back to the host name, and an empty host or one holding a blank
        // falls back to "localhost".
        Text sender, host, domain;
    } const cases[] = {
        {"me@x.cn", "box", "x.cn"}, {"me@mail.x-y.cn", "box", "mail.x-y.cn"},
        {"", "box.lan", "box.lan"}, {"me@[127.0.0.1]", "box", "box"},
        {"me@x..cn", "box", "box"}, {"me@", "my box", "localhost"},
        {"me", "", "localhost"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mail::messageIdDomain(c.sender, c.host), c.domain) << c.sender.constData();
}

// Text of only ASCII bytes, the empty text included, passes through with no encoded word.
TEST(EncodeHeaderText, AsciiUnchanged) {
    EXPECT_EQ(mail::encodeHeaderText("Host alert"), "Host alert");
    EXPECT_EQ(mail::encodeHeaderText(""), "");
}

TEST(EncodeHeaderText, SubjectIsOneWord) {
    // A short GBK subject becomes a single encoded word of its raw bytes in base64, labelled
    // gb2312.
    const Text subject = gbk(u8"网络监控邮件");
    EXPECT_EQ(mail::encodeHeaderText(subject), "=?gb2312?B?" + subject.toBase64() + "?=");
}

// Long texts split into words of whole characters, at most 62 base64
// characters each, all labelled as the text's charset.
TEST(EncodeHeaderText, SplitsAtWholeCharacters) {
    const Text ext = gbk(u8"ß😀𠀀"); // four bytes each
    const struct {
        Text input;
        const char* label;
    } cases[] = {
        {gbk(u8"主机故障报告：以下地址在最近一次检测中没有应答，请尽快检查网络连接与设备电源状态"), "gb2312"},
        {"a" + gbk(u8"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"),
         "gb2312"}, // a boundary mid-character
        {gbk(u8"监控") + Text(100, 'x'), "gb2312"},
        // 45 bytes fit a word: 44 + 4 and 43 + 4 cross the boundary inside a four-byte character.
        {Text(44, 'a') + ext + ext + ext, "GB18030"},
        {Text(43, 'a') + ext + gbk(u8"主机") + ext, "GB18030"},
        {"a" + gbk(u8"主") + ext.repeated(8), "GB18030"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toHex().toStdString());
        const Text encoded = mail::encodeHeaderText(c.input);
        // Words are joined by "\r\n ". Splitting at '\n' therefore leaves a '\r' on every word but
        // the last and a leading blank on every word but the first, which the next steps strip.
        const QList<QByteArray> words = encoded.split('\n');
        ASSERT_GT(words.size(), 1);
        const Text prefix = "=?" + Text(c.label) + "?B?";
        Text decoded;
        for (qsizetype i = 0; i < words.size(); ++i) {
            QByteArray w = words[i];
            if (i + 1 < words.size()) {
                ASSERT_TRUE(w.endsWith('\r'));
                w.chop(1);
            }
            if (i > 0) {
                ASSERT_TRUE(w.startsWith(' '));
                w.remove(0, 1);
            }
            ASSERT_TRUE(w.startsWith(prefix) && w.endsWith("?=")) << w.constData();
            const QByteArray b64 = w.mid(prefix.size(), w.size() - prefix.size() - 2);
            // Base64 comes in groups of four, so 62 characters hold at most 60, that is 45 bytes
            // of text per word.
            EXPECT_LE(b64.size(), 62);
            const Text piece = QByteArray::fromBase64(b64);
            // Whole characters: the piece converts back without a replacement character.
            EXPECT_FALSE(platform::codepage::toUnicode(piece).contains(QChar(0xFFFD)));
            decoded += piece;
        }
        // Joined back together, the pieces must equal the input byte for byte, so no bytes are
        // lost or doubled where one word ends and the next begins.
        EXPECT_EQ(decoded, c.input);
    }
}

// -210 minutes is written -0330 and 345 is +0545: the offset is split into hours and minutes with
// its sign kept, not rounded to whole hours.
TEST(FormatDate, EnglishNamesAndOffset) {
    struct {
        platform::LocalTime t;
        const char* text;
    } const cases[] = {
        {{2026, 12, 11, 5, 9, 5, 7, 480}, "Fri, 11 Dec 2026 09:05:07 +0800"},
        {{2024, 1, 1, 1, 0, 0, 0, 0}, "Mon, 01 Jan 2024 00:00:00 +0000"},
        {{2025, 7, 20, 0, 23, 59, 59, -210}, "Sun, 20 Jul 2025 23:59:59 -0330"},
        {{2025, 3, 9, 0, 12, 30, 0, 345}, "Sun, 09 Mar 2025 12:30:00 +0545"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mail::formatDate(c.t), Text(c.text));
}

// In these cases, gb2312 is the label while every character is in GBK, so é, € and 〇 still get it.
// A four-byte sequence, or a two-byte code only GB18030 has, switches the label to GB18030. Empty
// text counts as us-ascii.
TEST(BodyCharset, AsciiGb2312OrGb18030) {
    struct {
        Text body;
        const char* charset;
    } const cases[] = {
        {"all ascii\r\n", "us-ascii"}, {"", "us-ascii"},
        {gbk(u8"测试"), "gb2312"},     {gbk(u8"测试 é € 〇"), "gb2312"}, // GBK holds these
        {gbk(u8"测试 ß"), "GB18030"},                                    // four bytes
        {gbk(u8"😀"), "GB18030"},       {gbk(u8"测试\r\n𠀀"), "GB18030"},
        {gbk(u8"\uE000"), "GB18030"}, // two bytes that only GB18030 has
    };
    for (const auto& c : cases)
        EXPECT_EQ(mail::bodyCharset(c.body), c.charset) << c.body.toHex().constData();
    // Header words follow the same choice: ß needs four bytes, so "Straße" is labelled GB18030.
    EXPECT_EQ(mail::encodeHeaderText(gbk(u8"Straße")), "=?GB18030?B?" + gbk(u8"Straße").toBase64() + "?=");
}

// Every 57 input bytes fill one 76-character line, and the output always ends with "\r\n". When
// the body is empty or fills its last line exactly, an empty line follows. So 114 bytes give
// 76,76,0, while 200 bytes give 76,76,76 and then 40 characters for the last 29 bytes.
TEST(EncodeBody, LinesOf76AndTheFinalBreak) {
    struct {
        qsizetype bytes;
        Text layout; // the length of each line before its "\r\n"
    } const cases[] = {
        {0, "0"}, {10, "16"}, {57, "76,0"}, {58, "76,4"}, {114, "76,76,0"}, {200, "76,76,76,40"},
    };
    for (const auto& c : cases) {
        Text body;
        for (qsizetype i = 0; i < c.bytes; ++i)
            body += char(0x80 + i % 100);
        const Text encoded = mail::encodeBody(body);
        ASSERT_TRUE(encoded.endsWith("\r\n"));
        QList<QByteArray> lines = encoded.split('\n');
        lines.removeLast(); // what follows the last "\r\n"
        QList<QByteArray> lengths;
        for (const QByteArray& l : lines) {
            ASSERT_TRUE(l.endsWith('\r'));
            lengths.append(QByteArray::number(l.size() - 1));
        }
        const Text layout = lengths.join(',');
        EXPECT_EQ(layout, c.layout) << c.bytes;
        // Removing every line break before decoding shows the breaks are the only thing added to
        // the base64.
        EXPECT_EQ(QByteArray::fromBase64(Text(encoded).replace("\r\n", "")), body);
    }
}

// A line may run to 78 characters: "Subject: " plus 69 is exactly 78 and stays. Past that, the
// break goes before the last blank that keeps the line within 78, or right after the field name
// when the first word is too long. A comma break is used only for address lists, and with no blank
// at all the field is left as it is.
TEST(FoldHeaderField, Table) {
    const Text seventy(70, 'a');
    struct {
        const char* name;
        Text field;
        bool addressList;
        Text folded;
    } const cases[] = {
        {"short stays", "Subject: hello", false, "Subject: hello"},
        {"exactly 78 stays", "Subject: " + Text(69, 'x'), false, "Subject: " + Text(69, 'x')},
        {"before the last blank that fits", "Subject: one " + seventy, false, "Subject: one\r\n " + seventy},
        {"a long word alone after the name", "Subject: " + seventy + "zzzzzzzzz", false,
         "Subject:\r\n " + seventy + "zzzzzzzzz"},
        {"after a comma in a list", "To: " + Text(40, 'a') + "@x.cn," + Text(40, 'b') + "@x.cn", true,
         "To: " + Text(40, 'a') + "@x.cn,\r\n " + Text(40, 'b') + "@x.cn"},
        {"no comma break outside lists", "Subject: " + Text(40, 'a') + "," + Text(40, 'b'), false,
         "Subject:\r\n " + Text(40, 'a') + "," + Text(40, 'b')},
        {"a word too long for any line gets one of its own", "To: " + Text(90, 'a'), true, "To:\r\n " + Text(90, 'a')},
        {"nothing to break at", "X-" + Text(90, 'a'), false, "X-" + Text(90, 'a')},
        {"folded lines kept, each measured", "Subject: a\r\n " + seventy + " " + Text(10, 'c'), false,
         "Subject: a\r\n " + seventy + "\r\n " + Text(10, 'c')},
    };
    // Existing folds are kept and each line is measured alone: " " + 70 + " " + 10 is 82, so the
    // second line breaks before its last blank.
    for (const auto& c : cases)
        EXPECT_EQ(mail::foldHeaderField(c.field, c.addressList), c.folded) << c.name;
}

// A host name is used only when it has a dot and valid labels. Otherwise the local address is
// written as a bracketed literal, with "IPv6:" before an IPv6 address and any zone after "%"
// dropped.
TEST(GreetingName, FullNameOrAddressLiteral) {
    struct {
        Text hostName, local, name;
    } const cases[] = {
        {"mx1.example.org", "127.0.0.1", "mx1.example.org"},
        {"watcher", "127.0.0.1", "[127.0.0.1]"},
        {"", "192.0.2.7", "[192.0.2.7]"},
        {"watcher", "::1", "[IPv6:::1]"},
        {"watcher", "fe80::1%eth0", "[IPv6:fe80::1]"},
        {"bad_name.example", "127.0.0.1", "[127.0.0.1]"},
        {"example.", "127.0.0.1", "[127.0.0.1]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mail::greetingName(c.hostName, c.local), c.name) << c.hostName.constData();
}
