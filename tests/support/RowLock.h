#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

namespace quillo::test {

class ServerProcess;

// On Nakama, one row of the service's database locked by an open transaction of psql's until
// release(): a request that updates the row waits there, e.g. a send held between its hook and
// Nakama's store. Elsewhere (or when the lock could not be taken) held() is false.
class RowLock
{
public:
    // `table` and `id` come from the test itself; the id is checked to be a plain key.
    RowLock(const ServerProcess &server, const QString &table, const QString &id);
    ~RowLock();
    RowLock(const RowLock &) = delete;
    RowLock &operator=(const RowLock &) = delete;

    bool held() const { return m_held; }
    // Commits the transaction; true when psql ended cleanly.
    bool release();

private:
    std::unique_ptr<QProcess> m_session;
    bool m_held = false;
};

// On Nakama, the first column of the first row `query` answers on the service's database, as
// text ("" elsewhere or on failure).
QByteArray queryAnswer(const ServerProcess &server, const QString &query);

} // namespace quillo::test
