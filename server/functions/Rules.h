#pragma once

#include <QDate>
#include <QString>

namespace quillo::server::rules {

// Each check answers the value to store (trimmed or normalised where that is harmless) or
// refuses with the code the client shows.

QString kelId(const QString &text);                 // BAD_ID: a-z, 0-9, _, 4 to 20
// BAD_EMAIL for the form, EMAIL_TYPO:<domain> for a misspelt well-known domain, EMAIL_DOMAIN
// for a domain that cannot receive mail. Answers the address in lower case.
QString email(const QString &text);
void password(const QString &text);                 // BAD_PASSWORD: letters and digits, 8 to 64
QString nickname(const QString &text);              // BAD_NICKNAME: 2 to 12 after trimming
QDate birth(const QString &text, const QDate &today);  // BAD_BIRTH: YYYY-MM-DD, 1900-01-01 to today
int ageOn(const QDate &birth, const QDate &day);    // completed years
QString country(const QString &text);               // BAD_COUNTRY: KR, JP, US
QString bubble(const QString &text);                // BAD_BUBBLE: #RRGGBB, #RRGGBB/#RRGGBB or a palette name
QString status(const QString &text);                // BAD_STATUS: up to 50
QString statusIcon(const QString &text);            // BAD_STATUS_ICON: "" or a key of the icon table
QString inquiry(const QString &text);               // BAD_INQUIRY: 5 to 1000 after trimming
QString appVersion(const QString &text);            // BAD_REQUEST: up to 40 printable characters

// Control, line-separator and bidirectional-override characters, or broken UTF-16; the joiner
// that emoji sequences use is allowed.
bool hasUnsafeCharacters(const QString &text, bool allowLineBreaks = false);

// The well-known mail domain that `domain` is a likely misspelling of, or "".
QString suggestedDomain(const QString &domain);

} // namespace quillo::server::rules
