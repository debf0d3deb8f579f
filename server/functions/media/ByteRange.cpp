/*
 * Turns a Range header into inclusive first and last offsets; a header it cannot use gives the
 * default Range.
 */
#include "functions/media/ByteRange.h"

#include <QRegularExpression>

namespace quillo::server::media {

Range parseRange(const QByteArray &header, qint64 size)
{
    // At most 18 digits, so toLongLong cannot overflow.
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s*=\\s*([0-9]{0,18})\\s*-\\s*([0-9]{0,18})\\s*$"));
    const auto match = form.match(QString::fromLatin1(header));
    if (header.isEmpty() || !match.hasMatch())
        return {};
    const QString a = match.captured(1), b = match.captured(2);
    Range r{Range::Part, 0, 0};
    if (a.isEmpty()) {
        if (b.isEmpty())
            return {};
        // The last n bytes.
        const qint64 n = b.toLongLong();
        if (n == 0 || size == 0)
            return {Range::Unsatisfiable, 0, 0};
        // For size 100, "-30" gives 70 to 99 and "-500" the whole 0 to 99.
        r.first = std::max<qint64>(0, size - n);
        r.last = size - 1;
        return r;
    }
    r.first = a.toLongLong();
    // This also catches every start in an empty file.
    if (r.first >= size)
        return {Range::Unsatisfiable, 0, 0};
    r.last = b.isEmpty() ? size - 1 : std::min(b.toLongLong(), size - 1);
    // True only for a reversed range such as "5-2".
    if (r.last < r.first)
        return {};
    return r;
}

} // namespace quillo::server::media
