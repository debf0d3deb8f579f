#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

namespace quillo::service::cipherdb {

// SQLite's primary result codes that callers tell apart.
enum Code {
    busy = 5,
    locked = 6,
    readOnly = 8,
    ioError = 10,
    corrupt = 11,
    full = 13,
    cantOpen = 14,
    notADatabase = 26, // also: the key does not open the file
};

// A failed call, with SQLite's primary result code.
struct Failure {
    int code = 0;
    QString text;
};

// One prepared statement; values bind in order from the first "?".
class Statement {
public:
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    // Starts the statement afresh with these values.
    Statement &bind(const QVariantList &values);
    // Steps once: true with a row to read, false when done. Throws Failure.
    bool next();
    // Binds and runs it to its end.
    void run(const QVariantList &values);

    qint64 int64(int column) const;
    QString text(int column) const;

private:
    friend class Database;
    Statement(sqlite3 *db, sqlite3_stmt *statement);

    sqlite3 *_db;
    sqlite3_stmt *_statement;
};

// A connection to a database file encrypted with SQLCipher: AES-256 pages with an HMAC each,
// under a raw 32-byte key (no passphrase stretching: the key is random and kept elsewhere).
// Used from one thread at a time.
class Database {
public:
    // Opens, or makes, the file at `path`. Throws Failure; a key that does not open the file, and
    // a file that is no database (or a plain unencrypted one), fail with notADatabase.
    static Database open(const QString &path, const QByteArray &key, int busyTimeoutMs = 2000);
    // True when the file begins as an unencrypted SQLite database does.
    static bool isPlainSqlite(const QString &path);
    // 32 random bytes from the system's secure source.
    static QByteArray makeKey();
    static constexpr int keyBytes = 32;

    Database() = default;
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database();

    bool isOpen() const { return _db != nullptr; }
    void close();

    Statement prepare(const QString &sql);
    // Runs one statement to its end.
    void exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row, or an invalid value without a row.
    QVariant scalar(const QString &sql, const QVariantList &values = {});

private:
    explicit Database(sqlite3 *db);

    sqlite3 *_db = nullptr;
};

} // namespace quillo::service::cipherdb
