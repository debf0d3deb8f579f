#pragma once

#include "http/HttpAnswer.h"

#include <QString>

#include <functional>

namespace quillo::server {

class Database;
struct FunctionSettings;

// Each user's share of the storage: what their stored avatars and media take, summed from the rows
// that record them, so that nothing kept beside them can drift. Expired and removed uploads drop
// their rows and so free their share.
class StorageQuota
{
public:
    StorageQuota(Database &db, const FunctionSettings &settings) : m_db(db), m_settings(settings) {}

    // Set by the media functions: the bytes of the user's stored media.
    std::function<qint64(const QString &userId)> mediaBytesOf;

    qint64 usedBy(const QString &userId);
    // Whether `bytes` more still fit the user's share.
    bool fits(const QString &userId, qint64 bytes);
    // STORAGE_FULL once nothing more fits.
    void requireRoom(const QString &userId);
    // The answer to an upload over its owner's share.
    static HttpAnswer full();

private:
    Database &m_db;
    const FunctionSettings &m_settings;
};

} // namespace quillo::server
