/*
 * Makes random identifiers and names from Qt's random sources, and checks the text form of a UUID.
 */
#include "core/Ids.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace quillo::server::ids {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool isUuid(const QString &text)
{
    // Static, so the pattern is built once, on first use.
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

QString randomUsername()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString name;
    // bounded(52) gives 0 to 51, which leaves out the literal's closing NUL at index 52.
    for (int i = 0; i < 10; ++i)
        name += QLatin1Char(letters[QRandomGenerator::system()->bounded(52)]);
    return name;
}

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

} // namespace quillo::server::ids
