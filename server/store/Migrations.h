#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quillo::server {

class Database;

// One step of a domain's schema: statements that run together in one transaction.
struct SchemaStep
{
    QStringList statements;
    // The whole-database version (user_version) that first carried this step, from before the
    // steps were counted per domain; 0 for every step added since.
    int legacyVersion = 0;
};

// The store's schema as the domains that own its tables give it: each domain its own steps, oldest
// first, counted per domain in the table schema_steps. A shipped step is never edited; a change is
// a new step appended to its domain.
class Migrations
{
public:
    // Domains are applied in the order they are added: one whose tables refer to another's comes
    // after it.
    void add(const QString &domain, QList<SchemaStep> steps);

    // Applies every step the database lacks, each in its own transaction. Throws
    // std::runtime_error for a database that a newer build wrote (a domain with more steps than
    // known here, or a domain unknown here).
    void apply(Database &db) const;

    // user_version from this scheme on: builds that counted one version for the whole database
    // (1 to 4) refuse a database marked with it as newer than themselves.
    static constexpr int kCountedPerDomain = 5;

private:
    struct Domain
    {
        QString name;
        QList<SchemaStep> steps;
    };

    QList<Domain> m_domains;
};

} // namespace quillo::server
