#pragma once

#include "mail/Mail.h"

#include <QByteArray>
#include <QDateTime>

namespace quillo::server::mime {

// The whole message as it goes over SMTP: Date, Message-ID, From, To, an RFC 2047 Subject,
// MIME headers and the UTF-8 body in base64, every line ending in CRLF. Header values never
// carry a line break of their own. Dot-stuffing is the SMTP client's part.
QByteArray compose(const Mail &mail, const QString &from, const QDateTime &when);

// `text` as a header value: as it is when plain printable ASCII, otherwise as UTF-8 encoded-words
// of at most 75 characters, folded onto continuation lines, never splitting a character.
QByteArray encodedWords(const QString &text);

} // namespace quillo::server::mime
