#pragma once

#include "HttpTestServer.h"
#include "diagnostics/Diagnostics.h"
#include "service/ServerStatus.h"

#include <QList>

#include <memory>

namespace quillo::test {

// A fresh diagnostic log and a fresh ServerStatus pointed at a newly started scripted server.
inline std::unique_ptr<HttpTestServer> freshService(bool debugEntries = false)
{
    diagnostics::Diagnostics::reset();
    diagnostics::Diagnostics::instance().setDebugEnabled(debugEntries);
    service::ServerStatus::reset();
    auto server = std::make_unique<HttpTestServer>();
    server->start();
    service::ServerStatus::instance().setBaseUrl(server->baseUrl());
    return server;
}

// The log's entries written at `where`, newest first.
inline QList<diagnostics::DiagEntry> entriesAt(const QString &where)
{
    QList<diagnostics::DiagEntry> found;
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        if (entry.where == where)
            found.append(entry);
    return found;
}

} // namespace quillo::test
