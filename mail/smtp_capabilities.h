#pragma once
// What a server offers in its 250 reply to EHLO.
//
// Error contract: a pure function on the reply's lines; it cannot fail and
// never throws. Lines it does not understand offer nothing.

#include "mail/smtp_reply.h"

namespace mail {

struct Capabilities {
    bool startTls = false; // a line whose keyword is "STARTTLS"
    bool login = false;    // AUTH LOGIN
    bool plain = false;    // AUTH PLAIN
};

// Each line is a keyword and its parameters, compared without regard to case.
// The mechanisms are the parameters of the first "AUTH" line; without one, an
// "AUTH=LOGIN" line (an old form) offers LOGIN.
Capabilities parseCapabilities(const Reply& ehlo);

} // namespace mail
