#pragma once

#include <QStringList>

namespace quillo::server {

// The tables of Quillo's server functions, each list one schema step appended to the store's
// migrations: accounts first, then rooms and media together.
QStringList functionsSchema();
QStringList roomsSchema();
QStringList mediaSchema();

} // namespace quillo::server
