#pragma once
// The operator's texts for the SMTP client's failures, in GBK: one place for
// the words, apart from the protocol that finds the failures.

#include "mail/smtp_result.h"

namespace mail {

// The operator's reason for a failed connection, GBK, one line.
platform::Text connectFailureText(const ConnectResult& result);

// The fixed text of a MailSend failure (MailError::Refused carries the
// server's own text instead, so it has none here).
platform::Text mailFailureText(MailError error);

} // namespace mail
