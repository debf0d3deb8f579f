#pragma once

#include "http/HttpAnswer.h"

#include <QByteArray>
#include <QString>

namespace quillo::server {

class HttpRequest;

namespace media {

// A stored medium as it is served: read-only, never sniffed or run, cached for good (ids never
// change), sent from disk in byte ranges so that a long download can resume; files as downloads.
// 404 when `path` is empty or no file.
HttpAnswer serveMedium(const HttpRequest &request, const QString &path, const QByteArray &type);

} // namespace media
} // namespace quillo::server
