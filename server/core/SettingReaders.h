#pragma once

#include <QString>

#include <functional>

class QCommandLineParser;

namespace quillo::server {

// Throws std::runtime_error with a text for the person starting the server.
[[noreturn]] void badSetting(const QString &text);
// The flag's value when given, else the environment variable's (empty when neither).
QString pickSetting(const QCommandLineParser &parser, const QString &flag, const char *env);
// `text` as a whole number of at least `min`; `fallback` when empty.
qint64 wholeNumberSetting(const QString &text, qint64 fallback, qint64 min, const QString &name);
// A secret kept in the data folder: read when the file holds one, otherwise made by `make` and
// written owner-only. `created` tells which happened.
QString keptSecret(const QString &path, const std::function<QString()> &make, bool *created = nullptr);

} // namespace quillo::server
