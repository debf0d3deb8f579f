#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>

namespace quillo::diagnostics {

enum class DiagKind { error, info, debug };

QString kindName(DiagKind kind);  // "error", "info", "debug"
QString kindLabel(DiagKind kind); // "오류", "상태", "디버그"

struct DiagEntry {
    QDateTime at;
    DiagKind kind = DiagKind::info;
    QString where;
    QString text;

    // "3/7 09:05:02 [오류] 로그인 · text"
    QString toString() const;
    QJsonObject toJson() const;
    // Empty for an element that lacks a key or names an unknown kind.
    static std::optional<DiagEntry> fromJson(const QJsonObject &json);
};

// Hides tokens, authorisation credentials, signed web tokens and password-like JSON values.
QString maskSecrets(const QString &text);

// One-line form of a failure: the transport kind and its message, or the first line of the text.
QString _short(const std::exception &error);
QString _short(const std::exception_ptr &error);

// The application's bounded in-memory log, newest first.
class Diagnostics : public QObject {
    Q_OBJECT

public:
    static constexpr int maxEntries = 200;
    static constexpr int maxText = 500;
    static constexpr int saveDelayMs = 1000;

    static Diagnostics &instance();
    // Replaces the process-wide log with a fresh one (tests).
    static void reset();

    void error(const QString &where, const QString &text);
    void info(const QString &where, const QString &text);
    void debug(const QString &where, const QString &text);

    const QList<DiagEntry> &entries() const { return _entries; }
    bool debugEnabled() const { return _debug; }
    void setDebugEnabled(bool on) { _debug = on; }
    // Called one second after the last change.
    void setChangeCallback(std::function<void()> callback);

    void clear();
    QJsonArray dump() const;
    void load(const QJsonArray &stored);

signals:
    // One per new entry, delivered from the event loop rather than from inside the call.
    void events(const quillo::diagnostics::DiagEntry &entry);

private:
    Diagnostics();
    void _add(DiagKind kind, const QString &where, const QString &text);
    void _changed();

    QList<DiagEntry> _entries;
    bool _debug = false;
    std::function<void()> _changeCallback;
    QTimer _saveTimer;
};

} // namespace quillo::diagnostics

Q_DECLARE_METATYPE(quillo::diagnostics::DiagEntry)
