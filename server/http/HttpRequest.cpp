/*
 * Holds one request's head and body, and lets a handler turn the temporary body file into a
 * permanent one without copying it.
 */
#include "http/HttpRequest.h"

#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace quillo::server {

HttpRequest::HttpRequest(RequestHead head, QHostAddress peer) : m_head(std::move(head)), m_peer(std::move(peer)) {}

HttpRequest::~HttpRequest() = default;

QUrl HttpRequest::url() const
{
    QByteArray target = m_head.path;
    if (!m_head.query.isEmpty())
        target += '?' + m_head.query;
    return QUrl::fromEncoded("http://localhost" + target);
}

QString HttpRequest::bodyFile() const { return m_file ? m_file->fileName() : QString(); }

void HttpRequest::setBodyFile(std::unique_ptr<QTemporaryFile> file) { m_file = std::move(file); }

bool HttpRequest::keepBodyAs(const QString &path)
{
    // Synced before the rename, so that a crash cannot leave the new name on unwritten data.
    // rename() works only within one filesystem.
    if (!m_file || !m_file->flush() || ::fsync(m_file->handle()) != 0)
        return false;
    // rename(2) replaces atomically: a reader sees the old file or the whole new one.
    if (std::rename(QFile::encodeName(m_file->fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    // Without this, destroying the QTemporaryFile would try to delete the file. Afterwards m_file
    // is null, so a second call returns false.
    m_file->setAutoRemove(false);
    m_file.reset();
    return true;
}

} // namespace quillo::server
