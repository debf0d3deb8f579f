/*
 * Stores a mail as a file instead of sending it. send() makes the folder if needed, builds the
 * whole text in memory and writes it through a QSaveFile, which puts the file under its final name
 * only at commit(). A failure to create, open or commit is thrown as MailFailure.
 */
#include "mail/OutboxTransport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace quillo::server {
namespace {

// Header values never carry a line break, so a recipient cannot add header lines.
QByteArray headerValue(const QString &text)
{
    QString v = text;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v.toUtf8();
}

} // namespace

void OutboxTransport::send(const Mail &mail)
{
    QDir dir(m_dir);
    if (!dir.exists()) {
        if (!QDir().mkpath(m_dir))
            throw MailFailure("outbox folder cannot be created");
        // Only a folder made here gets these permissions; one that already exists keeps its own.
        QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The UTC time comes first, so names sort by time. The random part, padded to eight hex digits
    // (1a2b becomes 00001a2b), keeps mails of the same millisecond apart.
    const QString name = now.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")) + QLatin1Char('-')
                         + QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, QLatin1Char('0'))
                         + QStringLiteral(".eml");
    QSaveFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        throw MailFailure("outbox file cannot be opened");
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text;
    text += "To: " + headerValue(mail.to) + "\n";
    text += "Subject: " + headerValue(mail.subject) + "\n";
    text += "Date: " + now.toString(Qt::RFC2822Date).toLatin1() + "\n";
    text += "Content-Type: text/plain; charset=utf-8\n\n";
    text += mail.body.toUtf8();
    if (!text.endsWith('\n'))
        text += '\n';
    file.write(text);
    // QSaveFile remembers an earlier write error, so this one check also covers write() above.
    if (!file.commit())
        throw MailFailure("outbox file cannot be written");
}

} // namespace quillo::server
