/*
 * Sends a mail to the relay with one blocking libcurl transfer. send() composes the full message,
 * sets up a fresh handle from the settings, and lets curl pull the message through readMessage()
 * while curl_easy_perform() runs. Handle and recipient list are freed on every way out, including
 * the throws. The settings are only read after construction, so calls to send() share no changing
 * state here.
 */
#include "mail/SmtpTransport.h"

#include "mail/MimeMessage.h"

#include <QDateTime>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace quillo::server {
namespace {

// The message and how far curl has read it. It belongs to one transfer and must outlive
// curl_easy_perform(), as curl holds only a pointer to it.
struct Upload
{
    QByteArray data;
    qsizetype offset = 0;
};

// Copies as much as fits and moves the offset on. With 100000 bytes left and a buffer of 65536,
// the calls return 65536, then 34464, then 0, which tells curl that the data has ended.
size_t readMessage(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<Upload *>(user);
    const size_t n = std::min<size_t>(size * count, size_t(upload->data.size() - upload->offset));
    std::memcpy(buffer, upload->data.constData() + upload->offset, n);
    upload->offset += qsizetype(n);
    return n;
}

struct CurlDeleter
{
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

SmtpTransport::SmtpTransport(SmtpSettings settings) : m_settings(std::move(settings))
{
    // Not thread-safe itself: done once here, on the main thread, before any worker sends.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SmtpTransport::send(const Mail &mail)
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw MailFailure("smtp: no curl handle");
    CURL *h = curl.get();
    Upload upload{mime::compose(mail, m_settings.from, QDateTime::currentDateTimeUtc())};
    const QByteArray url = m_settings.url().toLatin1();
    const QByteArray from = '<' + m_settings.from.toLatin1() + '>';
    // libcurl does not copy this list, so it has to live until the transfer is over. The string
    // options below are copied by libcurl.
    std::unique_ptr<curl_slist, CurlDeleter> recipients(curl_slist_append(nullptr, ('<' + mail.to.toLatin1() + '>').constData()));
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray caFile = m_settings.caFile.toLocal8Bit();

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Without STARTTLS on a starttls relay the transfer fails rather than going on in the clear.
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(m_settings.tls == SmtpSettings::Tls::None ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    // Without a user no credentials are set, so curl does not log in.
    if (!user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    // Signals would be delivered to whichever thread; time limits work without them.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(m_settings.timeoutSec));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, long(m_settings.timeoutSec));

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        // curl's own error text may quote the relay's answer, which can echo the recipient.
        long response = 0;
        // Stays 0 when the relay gave no answer, for instance when the connection failed; the
        // number is then left out of the text.
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response);
        QByteArray text = QByteArray("smtp: ") + curl_easy_strerror(code);
        if (response)
            text += " (relay answered " + QByteArray::number(response) + ')';
        throw MailFailure(text.toStdString());
    }
}

} // namespace quillo::server
