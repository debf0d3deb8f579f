#include "Diagnostics.h"

#include "Failures.h"

#include <QMetaObject>
#include <QRegularExpression>

#include <memory>

namespace quillo::diagnostics {

namespace {

std::unique_ptr<Diagnostics> &slot()
{
    static std::unique_ptr<Diagnostics> log;
    return log;
}

} // namespace

QString kindName(DiagKind kind)
{
    switch (kind) {
    case DiagKind::error: return QStringLiteral("error");
    case DiagKind::info: return QStringLiteral("info");
    case DiagKind::debug: return QStringLiteral("debug");
    }
    return {};
}

QString kindLabel(DiagKind kind)
{
    switch (kind) {
    case DiagKind::error: return QStringLiteral("오류");
    case DiagKind::info: return QStringLiteral("상태");
    case DiagKind::debug: return QStringLiteral("디버그");
    }
    return {};
}

QString DiagEntry::toString() const
{
    const QDate d = at.date();
    return QStringLiteral("%1/%2 %3 [%4] %5 · %6")
        .arg(d.month())
        .arg(d.day())
        .arg(at.time().toString(QStringLiteral("HH:mm:ss")), kindLabel(kind), where, text);
}

QJsonObject DiagEntry::toJson() const
{
    return {
        {QStringLiteral("at"), at.toMSecsSinceEpoch()},
        {QStringLiteral("kind"), kindName(kind)},
        {QStringLiteral("where"), where},
        {QStringLiteral("text"), text},
    };
}

std::optional<DiagEntry> DiagEntry::fromJson(const QJsonObject &json)
{
    const QJsonValue at = json.value(QStringLiteral("at"));
    const QJsonValue kind = json.value(QStringLiteral("kind"));
    const QJsonValue where = json.value(QStringLiteral("where"));
    const QJsonValue text = json.value(QStringLiteral("text"));
    if (!at.isDouble() || !kind.isString() || !where.isString() || !text.isString())
        return std::nullopt;
    DiagEntry entry;
    const QString name = kind.toString();
    if (name == QLatin1String("error"))
        entry.kind = DiagKind::error;
    else if (name == QLatin1String("info"))
        entry.kind = DiagKind::info;
    else if (name == QLatin1String("debug"))
        entry.kind = DiagKind::debug;
    else
        return std::nullopt;
    entry.at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at.toDouble()), Qt::LocalTime);
    entry.where = where.toString();
    entry.text = text.toString();
    return entry;
}

QString maskSecrets(const QString &text)
{
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral(R"re((token=)[^&\s"]+)re")),
        QRegularExpression(QStringLiteral(R"re(((?:Bearer|Basic)\s+)[A-Za-z0-9._~+/=-]+)re")),
        QRegularExpression(QStringLiteral(R"re(()eyJ[\w-]+\.[\w-]+\.[\w-]+)re")),
        QRegularExpression(QStringLiteral(R"re(("(?:token|refresh_token|password|current)"\s*:\s*")[^"]*)re")),
    };
    static const QString replacement = QStringLiteral("\\1<가림>");
    QString masked = text;
    for (const QRegularExpression &pattern : patterns)
        masked.replace(pattern, replacement);
    return masked;
}

QString _short(const std::exception &error)
{
    if (auto transport = dynamic_cast<const TransportError *>(&error)) {
        if (transport->message().isEmpty())
            return transport->kindName();
        return transport->kindName() + QStringLiteral(": ") + transport->message();
    }
    return textOf(error).section(QLatin1Char('\n'), 0, 0);
}

QString _short(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return _short(e);
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

Diagnostics &Diagnostics::instance()
{
    auto &log = slot();
    if (!log)
        log.reset(new Diagnostics);
    return *log;
}

void Diagnostics::reset()
{
    slot().reset(new Diagnostics);
}

Diagnostics::Diagnostics()
{
    _saveTimer.setSingleShot(true);
    _saveTimer.setInterval(saveDelayMs);
    connect(&_saveTimer, &QTimer::timeout, this, [this] {
        if (_changeCallback)
            _changeCallback();
    });
}

void Diagnostics::error(const QString &where, const QString &text)
{
    _add(DiagKind::error, where, text);
}

void Diagnostics::info(const QString &where, const QString &text)
{
    _add(DiagKind::info, where, text);
}

void Diagnostics::debug(const QString &where, const QString &text)
{
    if (_debug)
        _add(DiagKind::debug, where, text);
}

void Diagnostics::setChangeCallback(std::function<void()> callback)
{
    _changeCallback = std::move(callback);
}

void Diagnostics::_add(DiagKind kind, const QString &where, const QString &text)
{
    QString body = maskSecrets(text.trimmed());
    if (body.size() > maxText) {
        body.truncate(maxText);
        body += QChar(0x2026);
    }
    DiagEntry entry{QDateTime::currentDateTime(), kind, where, body};
    _entries.prepend(entry);
    if (_entries.size() > maxEntries)
        _entries.resize(maxEntries);
    QMetaObject::invokeMethod(this, [this, entry] { emit events(entry); }, Qt::QueuedConnection);
    _changed();
}

void Diagnostics::_changed()
{
    if (_changeCallback)
        _saveTimer.start();
}

void Diagnostics::clear()
{
    _entries.clear();
    _changed();
}

QJsonArray Diagnostics::dump() const
{
    QJsonArray stored;
    for (const DiagEntry &entry : _entries)
        stored.append(entry.toJson());
    return stored;
}

void Diagnostics::load(const QJsonArray &stored)
{
    _entries.clear();
    for (qsizetype i = 0; i < stored.size() && i < maxEntries; ++i) {
        if (auto entry = DiagEntry::fromJson(stored.at(i).toObject()))
            _entries.append(*entry);
    }
}

} // namespace quillo::diagnostics
