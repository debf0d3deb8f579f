/*
 * Builds JSON answers and names status codes for HttpConnection, which writes them into the
 * response head.
 */
#include "http/HttpAnswer.h"

#include <QJsonDocument>

namespace quillo::server {

HttpAnswer HttpAnswer::json(int status, const QJsonObject &body)
{
    // Filled by position, so it depends on the field order in HttpAnswer. The file name stays
    // empty, which makes HttpConnection send the body.
    return {status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact), {}};
}

HttpAnswer HttpAnswer::error(int status, int code, const QString &message)
{
    // A missing route gives status 404 with {"code":5,"message":"Not Found"}: the gRPC code
    // travels in the body, apart from the HTTP status.
    return json(status, {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    // Keeps the status line complete for a code not listed above: 418 goes out as "HTTP/1.1 418
    // Status".
    default: return "Status";
    }
}

} // namespace quillo::server
