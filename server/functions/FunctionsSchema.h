#pragma once

#include <QStringList>

namespace quillo::server {

// The tables of Quillo's server functions: one schema step, appended to the store's migrations.
QStringList functionsSchema();

} // namespace quillo::server
