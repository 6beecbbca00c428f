/*
 * Reads an EHLO reply line by line as a keyword and its parameters. It sets STARTTLS from its
 * keyword and LOGIN and PLAIN from the first AUTH line, and counts an AUTH=LOGIN line only when no
 * AUTH line appears at all.
 */
#include "mail/smtp_capabilities.h"

namespace mail {

namespace {

bool sameWord(QByteArrayView a, const char* b) {
    return a.compare(QByteArrayView(b), Qt::CaseInsensitive) == 0;
}

} // namespace

Capabilities parseCapabilities(const Reply& ehlo) {
    Capabilities caps;
    bool authLine = false;
    bool oldLoginLine = false;
    for (const QByteArray& line : ehlo.lines) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.isEmpty() || words.first().isEmpty())
            continue;
        // A second AUTH line matches none of the branches once authLine is set, so only the first
        // one's mechanisms count.
        if (sameWord(words.first(), "AUTH") && !authLine) {
            authLine = true;
            for (qsizetype i = 1; i < words.size(); ++i) {
                caps.login = caps.login || sameWord(words[i], "LOGIN");
                caps.plain = caps.plain || sameWord(words[i], "PLAIN");
            }
        } else if (sameWord(words.first(), "AUTH=LOGIN")) {
            oldLoginLine = true;
        } else if (sameWord(words.first(), "STARTTLS")) {
            caps.startTls = true;
        }
    }
    if (!authLine && oldLoginLine)
        caps.login = true;
    return caps;
}

} // namespace mail
