/*
 * Builds the text of one outgoing mail in the form SMTP expects. compose() evens out the body's
 * line ends, then joins the headers, a blank line and the body in base64. The From, To and Subject
 * values pass through oneLine(), which turns CR and LF into spaces so that a value stays on its
 * header line. The functions share no state.
 */
#include "mail/MimeMessage.h"

#include <QRandomGenerator>

namespace quillo::server::mime {
namespace {

// "=?UTF-8?B?" + 52 base64 characters + "?=" is 64: within the 75 an encoded-word may have, and
// "Subject: " before it keeps the first line under 78.
constexpr int kWordBytes = 39;

QString oneLine(const QString &text)
{
    QString v = text;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

bool plainAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    // "=?" would read as the start of an encoded-word.
    return !text.contains(QLatin1String("=?"));
}

QByteArray domainOf(const QString &address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    // The last @ decides, so a quoted local part holding another @ still gives the right domain.
    // Without any @ the result is "localhost".
    return at < 0 ? QByteArray("localhost") : address.mid(at + 1).toLatin1();
}

// Base64 lines of 76 characters, each ending in CRLF.
QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

} // namespace

QByteArray encodedWords(const QString &text)
{
    const QString value = oneLine(text);
    if (plainAscii(value))
        return value.toLatin1();
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    qsizetype start = 0;
    while (start < utf8.size()) {
        // For example, with a two-byte character at bytes 38 and 39, end starts at 39, finds a
        // continuation byte and moves to 38. The first word then holds 38 bytes and the next
        // starts with the whole character.
        qsizetype end = std::min<qsizetype>(start + kWordBytes, utf8.size());
        // Back off to the start of a character: continuation bytes are 10xxxxxx.
        while (end < utf8.size() && end > start && (uchar(utf8.at(end)) & 0xC0) == 0x80)
            --end;
        // Decoders drop the white space between neighbouring encoded-words, so this fold adds no
        // space to the text.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return out;
}

QByteArray compose(const Mail &mail, const QString &from, const QDateTime &when)
{
    const QByteArray id = QByteArray::number(when.toMSecsSinceEpoch(), 36) + '.'
                          + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    QString body = mail.body;
    // CRLF becomes LF first; replacing LF directly would turn an existing CRLF into CR CR LF.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (!body.endsWith(QLatin1String("\r\n")))
        body += QLatin1String("\r\n");

    QByteArray m;
    m += "Date: " + when.toUTC().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "Message-ID: <" + id + '@' + domainOf(from) + ">\r\n";
    m += "From: <" + oneLine(from).toLatin1() + ">\r\n";
    m += "To: <" + oneLine(mail.to).toLatin1() + ">\r\n";
    m += "Subject: " + encodedWords(mail.subject) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "\r\n";
    m += base64Lines(body.toUtf8());
    return m;
}

} // namespace quillo::server::mime
