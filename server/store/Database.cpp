#include "store/Database.h"

#include "core/ApiError.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlRecord>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcStore, "quillo.server.store")

namespace quillo::server {
namespace {

[[noreturn]] void storeFailure(const QString &what, const QSqlError &error)
{
    qCCritical(lcStore).noquote() << what << error.text();
    throw ApiError{grpc::Internal, QStringLiteral("Internal server error.")};
}

// The store holds every conversation: only its owner may read it. SQLite gives the journal, WAL
// and shared-memory files the database file's mode; those of an earlier run are tightened too.
void keepToOwner(const QString &path)
{
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile companion(path + QLatin1String(suffix));
        if (companion.exists())
            companion.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

} // namespace

Database::Database(const QString &dataDir, const QString &connectionName)
    : m_connection(connectionName)
    , m_path(QDir(dataDir).filePath(QStringLiteral("quillo.db")))
{
    keepToOwner(m_path);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(m_path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open())
        throw std::runtime_error(("cannot open database: " + m_db.lastError().text()).toStdString());
    // WAL with synchronous=NORMAL: a commit has reached the OS once it returns, so a killed
    // process loses nothing it acknowledged; only a power cut can drop the newest commits.
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
}

Database::~Database()
{
    m_kept.clear();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlQuery Database::exec(const QString &sql, std::initializer_list<QVariant> params)
{
    return exec(sql, QVariantList(params));
}

QSqlQuery Database::exec(const QString &sql, const QVariantList &params)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        storeFailure(QStringLiteral("prepare failed:"), q.lastError());
    for (const QVariant &p : params) {
        // A null QString would bind as SQL NULL; only an invalid QVariant means NULL here.
        if (p.metaType() == QMetaType::fromType<QString>() && p.toString().isNull())
            q.addBindValue(QStringLiteral(""));
        else
            q.addBindValue(p);
    }
    if (!q.exec())
        storeFailure(QStringLiteral("statement failed:"), q.lastError());
    return q;
}

QSqlQuery &Database::execKept(const QString &sql, const QVariantList &params)
{
    auto it = m_kept.find(sql);
    if (it == m_kept.end()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            storeFailure(QStringLiteral("prepare failed:"), q.lastError());
        it = m_kept.insert(sql, q);
    }
    QSqlQuery &q = *it;
    q.finish();
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &p = params[i];
        if (p.metaType() == QMetaType::fromType<QString>() && p.toString().isNull())
            q.bindValue(i, QStringLiteral(""));
        else
            q.bindValue(i, p);
    }
    if (!q.exec())
        storeFailure(QStringLiteral("statement failed:"), q.lastError());
    return q;
}

void Database::begin()
{
    if (!m_db.transaction())
        storeFailure(QStringLiteral("begin failed:"), m_db.lastError());
}

void Database::commit()
{
    if (!m_db.commit())
        storeFailure(QStringLiteral("commit failed:"), m_db.lastError());
}

void Database::rollback() { m_db.rollback(); }

QVariant column(const QSqlQuery &row, const char *name)
{
    const int index = row.record().indexOf(QLatin1String(name));
    if (index < 0) {
        qCCritical(lcStore).noquote() << "no column" << name << "in" << row.lastQuery();
        throw ApiError{grpc::Internal, QStringLiteral("Internal server error.")};
    }
    return row.value(index);
}

} // namespace quillo::server
