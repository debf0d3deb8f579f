/*
 * Keeps texts by key in the platform's keychain while that answers, and in a plain hash once it
 * does not. Each keychain operation builds one job, has finish run it, and sorts the outcome into
 * success, absent entry or failure. A failure goes through _fallBack, and the same operation then
 * runs on the memory store, so the caller sees no error. The switch lasts for the life of the
 * KeychainStore, and earlier keychain entries are not copied over.
 */
#include "SecureStore.h"

#include "diagnostics/Diagnostics.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

#include <chrono>

namespace quillo::service {

namespace {

// A platform store that does not answer within this time counts as unavailable.
constexpr std::chrono::milliseconds jobTimeout{10000};

// A coroutine can resume from inside the job's own finished signal, so the job is deleted later
// from the event loop, not while it is still emitting.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// Runs a keychain job to its end; an empty result means the store did not answer.
template<typename Job>
QCoro::Task<bool> finish(Job *job)
{
    // The callers read the job's error and text after it has finished, so their unique_ptr must
    // stay the only owner.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, jobTimeout);
    co_return done.has_value();
}

} // namespace

QCoro::Task<std::optional<QString>> MemoryStore::read(QString key)
{
    const auto it = _entries.constFind(key);
    co_return it == _entries.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> MemoryStore::write(QString key, QString value)
{
    _entries.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryStore::remove(QString key)
{
    _entries.remove(key);
    co_return;
}

KeychainStore::KeychainStore(QString service)
    : _service(std::move(service))
{
}

void KeychainStore::_fallBack(const QString &reason)
{
    // Two operations can wait on the keychain at once and both fail. The second must not replace
    // the memory store, or it would drop what the first has just written there.
    if (_memory)
        return;
    _memory = std::make_unique<MemoryStore>();
    diagnostics::Diagnostics::instance().info(
        QStringLiteral("보안 저장소"),
        QStringLiteral("보안 저장소를 쓸 수 없어 자동 로그인이 꺼집니다. 로그인은 이번 실행 동안만 유지됩니다 (")
            + reason + QLatin1Char(')'));
}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key)
{
    if (!_memory) {
        std::unique_ptr<QKeychain::ReadPasswordJob, DeleteLater> job(new QKeychain::ReadPasswordJob(_service));
        job->setKey(key);
        if (!co_await finish(job.get())) {
            _fallBack(QStringLiteral("응답 없음"));
        } else if (job->error() == QKeychain::NoError) {
            co_return job->textData();
        } else if (job->error() == QKeychain::EntryNotFound) {
            // An absent entry is a normal answer of a working keychain, so it does not cause the
            // switch to memory.
            co_return std::nullopt;
        } else {
            _fallBack(job->errorString());
        }
    }
    co_return co_await _memory->read(key);
}

QCoro::Task<> KeychainStore::write(QString key, QString value)
{
    if (!_memory) {
        std::unique_ptr<QKeychain::WritePasswordJob, DeleteLater> job(new QKeychain::WritePasswordJob(_service));
        job->setKey(key);
        job->setTextData(value);
        if (!co_await finish(job.get()))
            _fallBack(QStringLiteral("응답 없음"));
        else if (job->error() == QKeychain::NoError)
            co_return;
        else
            _fallBack(job->errorString());
    }
    co_await _memory->write(key, value);
}

QCoro::Task<> KeychainStore::remove(QString key)
{
    if (!_memory) {
        std::unique_ptr<QKeychain::DeletePasswordJob, DeleteLater> job(new QKeychain::DeletePasswordJob(_service));
        job->setKey(key);
        if (!co_await finish(job.get()))
            _fallBack(QStringLiteral("응답 없음"));
        else if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound)
            co_return;
        else
            _fallBack(job->errorString());
    }
    co_await _memory->remove(key);
}

} // namespace quillo::service
