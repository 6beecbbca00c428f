// The EHLO reply as the server sends it, read for what it offers, and the
// server text as typed, read for host and port.
#include "mail/server_name.h"
#include "mail/smtp_capabilities.h"
#include "mail/smtp_reply.h"

#include <cstdlib>

namespace {

bool mentions(QByteArrayView input, const char* word) {
    return input.toByteArray().toLower().contains(word);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    mail::Reply reply;
    qsizetype consumed = 0;
    if (mail::parseReply(input, reply, consumed) == mail::ReplyParse::Complete) {
        const mail::Capabilities caps = mail::parseCapabilities(reply);
        // Nothing is offered that the reply does not name.
        if (caps.startTls && !mentions(input.first(consumed), "starttls"))
            std::abort();
        if ((caps.login || caps.plain) && !mentions(input.first(consumed), "auth"))
            std::abort();
        if (caps.login && !mentions(input.first(consumed), "login"))
            std::abort();
        if (caps.plain && !mentions(input.first(consumed), "plain"))
            std::abort();
    }
    mail::ServerName server;
    if (mail::parseServer(input, 25, server)) {
        if (server.host.isEmpty() || server.port == 0)
            std::abort();
        for (char c : server.host)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '[' || c == ']')
                std::abort();
    }
    return 0;
}
