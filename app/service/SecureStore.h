#pragma once

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quillo::service {

// A small key-value store of texts bound to the operating-system user.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    // None when the key is absent.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // True when the entries outlive this run in the platform's protected store. Without such a
    // store nothing that needs a secret of it (the local history's key) is kept on disk.
    virtual bool persistent() const = 0;
};

// Keeps the entries for this run only. `persistent` makes it stand for a platform store in tests.
class MemoryStore : public SecureStore {
public:
    explicit MemoryStore(bool persistent = false)
        : _persistent(persistent)
    {
    }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    bool persistent() const override { return _persistent; }

private:
    QHash<QString, QString> _entries;
    bool _persistent;
};

// The platform's protected store through QtKeychain (Secret Service, Windows Credential Store).
// When the platform store cannot be used, the entries live in memory for the rest of the run, one
// info entry tells why automatic sign-in is off, and nothing is ever written in the clear.
class KeychainStore : public SecureStore {
public:
    explicit KeychainStore(QString service = QStringLiteral("Quillo"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    bool usingMemory() const { return _memory != nullptr; }
    bool persistent() const override { return !usingMemory(); }

private:
    void _fallBack(const QString &reason);

    QString _service;
    std::unique_ptr<MemoryStore> _memory;
};

} // namespace quillo::service
