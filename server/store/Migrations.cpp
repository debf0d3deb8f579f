/*
 * Brings a database up to the schema steps the domains have registered. apply first settles how
 * many steps each domain already has, from the old whole-database version or from schema_steps,
 * then refuses counts it cannot explain, and only then runs what is left, domain by domain in the
 * order of add.
 */
#include "store/Migrations.h"

#include "store/Database.h"

#include <QHash>

#include <algorithm>

#include <stdexcept>

namespace quillo::server {
namespace {

[[noreturn]] void newerDatabase() { throw std::runtime_error("the database was written by a newer quillo-server"); }

// How many of the steps a database of whole-database version `version` already holds.
int legacyStepsDone(const QList<SchemaStep> &steps, int version)
{
    // Stops at the first step that is too new or has legacyVersion 0: with versions 1, 2, 4, 0 a
    // database at 2 holds two steps, and one at 0 holds none.
    int done = 0;
    while (done < steps.size() && steps[done].legacyVersion > 0 && steps[done].legacyVersion <= version)
        ++done;
    return done;
}

} // namespace

void Migrations::add(const QString &domain, QList<SchemaStep> steps)
{
    // Names must differ, since schema_steps has the domain as its primary key.
    m_domains.append({domain, std::move(steps)});
}

void Migrations::apply(Database &db) const
{
    QSqlQuery version = db.exec(QStringLiteral("PRAGMA user_version"));
    const int stored = version.next() ? column(version, "user_version").toInt() : 0;
    // An open statement would keep the schema locked against a step that drops a table.
    version.finish();
    if (stored > kCountedPerDomain)
        newerDatabase();

    QHash<QString, int> done;
    if (stored < kCountedPerDomain) {
        // New, or counted as one version for the whole database: start counting per domain.
        Transaction tx(db);
        db.exec(QStringLiteral("CREATE TABLE schema_steps (domain TEXT PRIMARY KEY, applied INTEGER NOT NULL)"));
        for (const Domain &d : m_domains) {
            done.insert(d.name, legacyStepsDone(d.steps, stored));
            db.exec(QStringLiteral("INSERT INTO schema_steps (domain, applied) VALUES (?, ?)"), {d.name, done[d.name]});
        }
        db.exec(QStringLiteral("PRAGMA user_version=%1").arg(kCountedPerDomain));
        tx.commit();
    } else {
        QSqlQuery q = db.exec(QStringLiteral("SELECT domain, applied FROM schema_steps"));
        while (q.next())
            done.insert(column(q, "domain").toString(), column(q, "applied").toInt());
    }

    // Checked before the first step runs, so a refused database gets no new tables.
    for (auto it = done.cbegin(); it != done.cend(); ++it) {
        const auto known = std::find_if(m_domains.cbegin(), m_domains.cend(),
                                        [&](const Domain &d) { return d.name == it.key(); });
        if (known == m_domains.cend() || it.value() > known->steps.size())
            newerDatabase();
    }
    for (const Domain &d : m_domains) {
        // A domain without a count starts at 0. With 2 applied of 4, indexes 2 and 3 run and store
        // 3 and 4; a failure leaves the count at the last committed step.
        for (int step = done.value(d.name); step < d.steps.size(); ++step) {
            Transaction tx(db);
            for (const QString &sql : d.steps[step].statements)
                db.exec(sql);
            db.exec(QStringLiteral("INSERT INTO schema_steps (domain, applied) VALUES (?, ?) "
                                   "ON CONFLICT (domain) DO UPDATE SET applied = excluded.applied"),
                    {d.name, step + 1});
            tx.commit();
        }
    }
}

} // namespace quillo::server
