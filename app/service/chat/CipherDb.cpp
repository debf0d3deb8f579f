/*
 * Wraps the C interface of SQLCipher in two move-only types that release their handles themselves
 * and report errors by throwing Failure. Database::open keys the file and proves the key with a
 * first read; prepare then yields a Statement, which is bound, stepped with next() and read by
 * column. exec and scalar do all of this in one call. A Statement borrows the connection it came
 * from and uses it for error texts.
 */
#include "CipherDb.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QRandomGenerator>

#include <utility>

namespace quillo::service::cipherdb {

namespace {

Failure failureOf(sqlite3 *db, int code)
{
    // The low byte is the primary code: an extended 266 becomes 10, ioError. Without a connection
    // the text comes from the code alone.
    return Failure{code & 0xff, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code))};
}

void check(sqlite3 *db, int code)
{
    if (code != SQLITE_OK)
        throw failureOf(db, code);
}

} // namespace

Statement::Statement(sqlite3 *db, sqlite3_stmt *statement)
    : _db(db)
    , _statement(statement)
{
}

Statement::Statement(Statement &&other) noexcept
    : _db(other._db)
    , _statement(std::exchange(other._statement, nullptr))
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(_statement);
        _db = other._db;
        _statement = std::exchange(other._statement, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(_statement);
}

Statement &Statement::bind(const QVariantList &values)
{
    // A reset keeps the old bindings, so they are cleared as well: a parameter without a value in
    // the new list is then NULL rather than left over from the last run.
    sqlite3_reset(_statement);
    sqlite3_clear_bindings(_statement);
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        int code = SQLITE_OK;
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            code = sqlite3_bind_int64(_statement, i + 1, value.toLongLong());
            break;
        case QMetaType::Double:
            code = sqlite3_bind_double(_statement, i + 1, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because the local array is gone before
            // the statement is stepped.
            code = sqlite3_bind_blob64(_statement, i + 1, bytes.constData(), sqlite3_uint64(bytes.size()),
                                       SQLITE_TRANSIENT);
            break;
        }
        default:
            if (value.isNull() && value.typeId() != QMetaType::QString) {
                code = sqlite3_bind_null(_statement, i + 1);
            } else {
                // Texts are never NULL: a null QString is stored as "".
                const QByteArray utf8 = value.toString().toUtf8();
                code = sqlite3_bind_text64(_statement, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()),
                                           SQLITE_TRANSIENT, SQLITE_UTF8);
            }
        }
        check(_db, code);
    }
    return *this;
}

bool Statement::next()
{
    const int code = sqlite3_step(_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // The error text is read before the reset, which ends the failed run so that the statement can
    // be used again.
    const Failure failure = failureOf(_db, code);
    sqlite3_reset(_statement);
    throw failure;
}

void Statement::run(const QVariantList &values)
{
    bind(values);
    while (next()) {
    }
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(_statement, column);
}

QString Statement::text(int column) const
{
    // The text is fetched before its length, since fetching it may convert the value and so change
    // the byte count. NULL gives a null QString.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_statement, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(_statement, column)) : QString();
}

Database::Database(sqlite3 *db)
    : _db(db)
{
}

Database::Database(Database &&other) noexcept
    : _db(std::exchange(other._db, nullptr))
{
}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        close();
        _db = std::exchange(other._db, nullptr);
    }
    return *this;
}

Database::~Database()
{
    close();
}

void Database::close()
{
    // The v2 form accepts a connection with unfinished statements and frees it when the last of
    // them is finalized.
    if (_db)
        sqlite3_close_v2(std::exchange(_db, nullptr));
}

Database Database::open(const QString &path, const QByteArray &key, int busyTimeoutMs)
{
    if (key.size() != keyBytes)
        throw Failure{SQLITE_MISUSE, QStringLiteral("key of %1 bytes").arg(key.size())};
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite usually hands out a connection even when opening fails. Owned from here on, it is
    // closed by whichever check below throws.
    Database db(raw);
    check(raw, opened);
    sqlite3_extended_result_codes(raw, 0);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    // The blob form is a raw key: used as it is, without the passphrase derivation.
    QByteArray literal = "x'" + key.toHex() + "'";
    // The literal has 67 characters: x, two quotes and 64 hex digits. It is overwritten before the
    // result is checked, so that a throw does not skip this.
    const int keyed = sqlite3_key(raw, literal.constData(), int(literal.size()));
    literal.fill('\0');
    check(raw, keyed);
    // Page IVs come from SQLCipher's own generator; it gets the system's entropy on every
    // platform (SQLite's own seed is weak on Windows).
    db.exec(QStringLiteral("PRAGMA cipher_add_random = \"x'%1'\"").arg(QString::fromLatin1(makeKey().toHex())));
    // Reading the schema is the first use of the key: a wrong one fails here.
    db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    return db;
}

bool Database::isPlainSqlite(const QString &path)
{
    QFile file(path);
    // An encrypted file starts with a random salt instead of this 16-byte header.
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16);
}

QByteArray Database::makeKey()
{
    QByteArray key(keyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    return key;
}

Statement Database::prepare(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    // Compiles the first statement in the text and ignores the rest, so several statements need a
    // call each.
    check(_db, sqlite3_prepare_v2(_db, utf8.constData(), int(utf8.size()), &statement, nullptr));
    return Statement(_db, statement);
}

void Database::exec(const QString &sql, const QVariantList &values)
{
    prepare(sql).run(values);
}

QVariant Database::scalar(const QString &sql, const QVariantList &values)
{
    Statement statement = prepare(sql);
    statement.bind(values);
    if (!statement.next())
        return {};
    // Numbers come back as text too: a version 3 is "3", which the caller converts with toInt.
    return statement.text(0);
}

} // namespace quillo::service::cipherdb
