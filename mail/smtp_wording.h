#pragma once
// The operator's texts for the SMTP client's failures: one place for
// the words, apart from the protocol that finds the failures.

#include "mail/smtp_result.h"

namespace mail {

// The operator's reason for a failed connection, one line.
QString connectFailureText(const ConnectResult& result);

// The fixed text of a MailSend failure (MailError::Refused carries the
// server's own text instead, so it has none here).
QString mailFailureText(MailError error);

} // namespace mail
