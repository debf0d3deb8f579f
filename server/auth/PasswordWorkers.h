#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>

namespace quillo::server {

// Argon2id work off the event loop: each check takes a quarter second of a core and 64 MiB, so
// at most `workers` run at once and up to `queue` more wait; a burst beyond that is refused
// with Unavailable instead of piling up memory. The futures finish on the event loop's thread.
class PasswordWorkers
{
public:
    PasswordWorkers(int workers, int queue);
    // Waits for the checks running.
    ~PasswordWorkers();

    // Unavailable when a check would not be taken now.
    void requireRoom() const;

    // False for a wrong password. An empty hash (no account, or one without a password) is
    // checked against a dummy, so that the answer takes as long as for a real account.
    QFuture<bool> verify(const QString &password, const QString &hash);
    // The password's hash in libsodium's text form; ends in an ApiError when it cannot be made.
    QFuture<QString> hash(const QString &password);

private:
    void admit();

    QThreadPool m_pool;
    const int m_capacity;
    std::atomic<int> m_pending{0};
    QFuture<QString> m_dummy;
    QObject m_eventLoop;  // context of the continuations: the thread that owns the database
};

} // namespace quillo::server
