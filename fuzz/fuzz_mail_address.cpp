// The address parser and the header items made from what it accepts: no
// accepted text may end a command or header line early.
#include "mail/address.h"
#include "mail/message_format.h"

#include <cstdlib>

namespace {

// Nothing in an address may end the path of MAIL FROM or RCPT TO or add a parameter to it.
void checkPath(const QByteArray& address) {
    for (char c : address) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f || c == '<' || c == '>')
            std::abort();
    }
}

void checkItem(const QByteArray& item) {
    // The only line breaks in a header value are the folds between encoded words.
    for (qsizetype i = 0; i < item.size(); ++i) {
        const char c = item[i];
        if (c == '\0')
            std::abort();
        if (c == '\n' && (i == 0 || item[i - 1] != '\r' || i + 1 >= item.size() || item[i + 1] != ' '))
            std::abort();
        if (c == '\r' && (i + 1 >= item.size() || item[i + 1] != '\n'))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<mail::MailAddress> list;
    if (mail::parseAddressList(input, list)) {
        for (const mail::MailAddress& a : list) {
            if (a.address.isEmpty() || a.address.contains('\r') || a.address.contains('\n') || a.address.contains('\0'))
                std::abort();
            if (a.address.contains(',') || a.address.contains(';'))
                std::abort();
            checkPath(a.address);
        }
        checkItem(mail::formatAddressItems(list));
    }
    mail::MailAddress one;
    if (mail::parseAddress(input, one)) {
        if (one.address != one.address.trimmed() || one.name != one.name.trimmed())
            std::abort();
        checkPath(one.address);
        checkItem(mail::formatAddressItem(one));
    }
    return 0;
}
