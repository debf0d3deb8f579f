#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace quillo::server {

// The one SQLite connection of the process (WAL journal). All SQL goes through bound parameters.
class Database
{
public:
    // Opens (creating when new) DIR/quillo.db; its schema is the business of Migrations.
    explicit Database(const QString &dataDir, const QString &connectionName = QStringLiteral("quillo"));
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Prepares and runs one statement; throws ApiError(13) when SQLite refuses it. An invalid
    // QVariant binds NULL; a null QString binds as empty text.
    QSqlQuery exec(const QString &sql, std::initializer_list<QVariant> params = {});
    // Same, with named values given by position (for callers that build the list).
    QSqlQuery exec(const QString &sql, const QVariantList &params);
    // For statements on a hot path: prepared once and kept. The answer is valid until the same
    // statement runs again, so read it before that.
    QSqlQuery &execKept(const QString &sql, const QVariantList &params);

    void begin();
    void commit();
    void rollback();

    QString path() const { return m_path; }

private:
    QString m_connection;
    QString m_path;
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_kept;
};

// A column of the row a query stands on, by its name in the statement (an expression needs an
// alias), so that a reordered SELECT cannot shift values. A name the statement does not give is a
// fault of ours: an internal error, never an empty value.
QVariant column(const QSqlQuery &row, const char *name);

// Rolls back unless committed; nested use is not supported (the server never nests).
class Transaction
{
public:
    explicit Transaction(Database &db) : m_db(db) { m_db.begin(); }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace quillo::server
