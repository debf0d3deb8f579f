/*
 * Keeps one row locked through a psql child process while a test goes on, and runs single queries
 * for their text. The constructor opens the transaction, and release(), which the destructor also
 * calls, commits it and ends psql.
 */
#include "RowLock.h"

#include "ServerProcess.h"

#include <QRegularExpression>

namespace quillo::test {

RowLock::RowLock(const ServerProcess &server, const QString &table, const QString &id)
{
    // Both values are pasted into the SQL text, so a quote or space is refused and no session
    // starts.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    if (!plain.match(table).hasMatch() || !plain.match(id).hasMatch())
        return;
    m_session = server.psql();
    if (!m_session)
        return;
    m_session->write(QStringLiteral("BEGIN;\nSELECT 1 FROM %1 WHERE id = '%2' FOR UPDATE;\n\\echo held\n")
                         .arg(table, id)
                         .toUtf8());
    QByteArray said;
    while (!said.contains("held") && m_session->waitForReadyRead(15000))
        said += m_session->readAllStandardOutput();
    m_held = said.contains("held");
}

RowLock::~RowLock() { release(); }

bool RowLock::release()
{
    if (!m_session)
        return false;
    m_session->write("COMMIT;\n");
    // End of input is what makes psql exit; without it the wait below would run its full 15
    // seconds.
    m_session->closeWriteChannel();
    const bool ended = m_session->waitForFinished(15000) && m_session->exitStatus() == QProcess::NormalExit
                       && m_session->exitCode() == 0;
    m_session.reset();
    m_held = false;
    return ended;
}

QByteArray queryAnswer(const ServerProcess &server, const QString &query)
{
    const auto psql = server.psql({QStringLiteral("-At"), QStringLiteral("-c"), query});
    if (!psql || !psql->waitForFinished(15000))
        return {};
    return psql->readAllStandardOutput().trimmed();
}

} // namespace quillo::test
