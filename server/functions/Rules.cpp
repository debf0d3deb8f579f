/*
 * Checks what a person or client sends for sign-up, profile and support, and answers the form to
 * store. The checks normalise first where they do so at all, then test, and leave through refuse()
 * with a code, so a returned value has passed. Mail addresses take the longest path: form, then a
 * search for a misspelt well-known domain by edit distance, then endings that get no mail. The
 * free-text checks share one test for invisible or broken characters.
 */
#include "functions/Rules.h"

#include "functions/Payload.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace quillo::server::rules {
namespace {

// Searched from the front, and the first close match wins, so the order decides for a domain that
// is near two entries.
const QStringList &wellKnownDomains()
{
    static const QStringList all = {
        QStringLiteral("gmail.com"),   QStringLiteral("naver.com"),   QStringLiteral("daum.net"),
        QStringLiteral("hanmail.net"), QStringLiteral("kakao.com"),   QStringLiteral("nate.com"),
        QStringLiteral("hotmail.com"), QStringLiteral("outlook.com"), QStringLiteral("live.com"),
        QStringLiteral("yahoo.com"),   QStringLiteral("icloud.com"),  QStringLiteral("yahoo.co.jp"),
        QStringLiteral("hotmail.co.jp"),
    };
    return all;
}

// Real providers one letter away from a well-known domain: never "corrected".
const QSet<QString> &realNeighbours()
{
    // ymail.com is one substitution from gmail.com. Without its entry, a real address there would
    // be refused with EMAIL_TYPO:gmail.com.
    static const QSet<QString> all = {
        QStringLiteral("mail.com"),  QStringLiteral("email.com"), QStringLiteral("ymail.com"),
        QStringLiteral("gmx.com"),   QStringLiteral("me.com"),    QStringLiteral("mac.com"),
        QStringLiteral("msn.com"),   QStringLiteral("aol.com"),   QStringLiteral("live.co.kr"),
        QStringLiteral("naver.co.kr"), QStringLiteral("daum.com"), QStringLiteral("yahoo.co.kr"),
        QStringLiteral("hotmail.co.kr"), QStringLiteral("live.jp"), QStringLiteral("gmail.co.kr"),
    };
    return all;
}

// Misspellings that are more than one letter away but common enough to name.
const QHash<QString, QString> &knownSlips()
{
    // hanmail.com is three substitutions from hanmail.net, too far for the distance test, so it
    // has to be listed.
    static const QHash<QString, QString> all = {
        {QStringLiteral("hanmail.com"), QStringLiteral("hanmail.net")},
        {QStringLiteral("naver.net"), QStringLiteral("naver.com")},
        {QStringLiteral("gmail.net"), QStringLiteral("gmail.com")},
        {QStringLiteral("daum.ent"), QStringLiteral("daum.net")},
        {QStringLiteral("gamil.con"), QStringLiteral("gmail.com")},
        {QStringLiteral("gmial.con"), QStringLiteral("gmail.com")},
    };
    return all;
}

// Optimal string alignment distance (substitution, insertion, deletion, neighbour swap).
int distance(const QString &a, const QString &b)
{
    const int n = int(a.size()), m = int(b.size());
    // d[i][j] is the cost of turning the first i characters of a into the first j of b. The first
    // column is pure deletion, the first row pure insertion, and the last cell is the answer.
    QList<QList<int>> d(n + 1, QList<int>(m + 1, 0));
    for (int i = 0; i <= n; ++i)
        d[i][0] = i;
    for (int j = 0; j <= m; ++j)
        d[0][j] = j;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours in swapped order cost one step instead of two substitutions. For
            // gmial and gmail this applies at i = j = 4: d[2][2] + 1 = 1. The i > 1 and j > 1
            // tests keep the indices from going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// Names reserved by the internet's standards that no mail can be delivered to.
bool cannotReceiveMail(const QString &domain)
{
    static const QSet<QString> reservedTlds = {
        QStringLiteral("test"),  QStringLiteral("example"), QStringLiteral("invalid"), QStringLiteral("localhost"),
        QStringLiteral("local"), QStringLiteral("onion"),   QStringLiteral("internal"), QStringLiteral("arpa"),
    };
    static const QSet<QString> reservedNames = {
        QStringLiteral("example.com"), QStringLiteral("example.net"), QStringLiteral("example.org"),
    };
    const QString tld = domain.section(QLatin1Char('.'), -1);
    if (reservedTlds.contains(tld))
        return true;
    // Only the last two labels are compared, so mail.example.com is caught through example.com.
    const QString lastTwo = domain.section(QLatin1Char('.'), -2);
    return reservedNames.contains(lastTwo);
}

} // namespace

bool hasUnsafeCharacters(const QString &text, bool allowLineBreaks)
{
    // Catches a surrogate without its partner, which the loop below would let through because it
    // does not list the surrogate category.
    if (!text.isValidUtf16())
        return true;
    // The loop goes by UTF-16 unit. An emoji outside the basic plane is seen as two surrogates and
    // passes.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // These three are control characters and would be refused by the switch, so they must be
        // let through before it.
        if (allowLineBreaks && (u == '\n' || u == '\r' || u == '\t'))
            continue;
        // The zero-width joiner has the Format category. Without this exception, joined emoji such
        // as families would be refused.
        if (u == 0x200D)
            continue;
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_NotAssigned:
            return true;
        default:
            break;
        }
    }
    return false;
}

QString suggestedDomain(const QString &domain)
{
    // Exact matches leave first, so a correct or real domain never reaches the distance test.
    // Domains are compared as given, so the caller passes them in lower case.
    if (wellKnownDomains().contains(domain) || realNeighbours().contains(domain))
        return {};
    if (const auto it = knownSlips().constFind(domain); it != knownSlips().cend())
        return *it;
    for (const QString &known : wellKnownDomains())
        if (distance(domain, known) == 1)
            return known;
    // A slip in the ending as well: "gmial.con".
    static const QStringList tldSlips = {QStringLiteral("con"), QStringLiteral("cmo"), QStringLiteral("ocm"),
                                         QStringLiteral("vom"), QStringLiteral("xom"), QStringLiteral("comm"),
                                         QStringLiteral("cpm")};
    const QString tld = domain.section(QLatin1Char('.'), -1);
    if (tldSlips.contains(tld)) {
        // Replaces the last label and measures again, which allows one slip in the name besides
        // the one in the ending. hotmial.con is two steps from hotmail.com, but as hotmial.com it
        // is one step away and hotmail.com is suggested.
        const QString fixed = domain.section(QLatin1Char('.'), 0, -2) + QStringLiteral(".com");
        for (const QString &known : wellKnownDomains())
            if (distance(fixed, known) <= 1)
                return known;
    }
    return {};
}

// Nothing is trimmed or lower-cased here: Abcd is refused, not turned into abcd.
QString kelId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]{4,20}$"));
    if (!pattern.match(text).hasMatch())
        refuse(QStringLiteral("BAD_ID"));
    return text;
}

QString email(const QString &text)
{
    // Lower case has to come first, since the pattern and the domain tables know only small
    // letters.
    const QString address = text.trimmed().toLower();
    // The sign-in endpoint accepts 10 to 255 bytes; a longer one cannot be a mailbox anyway.
    const int size = int(address.toUtf8().size());
    static const QRegularExpression form(QStringLiteral(
        R"(^([a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*)@)"
        R"(((?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)$)"));
    const QRegularExpressionMatch m = form.match(address);
    if (size < 10 || size > 254 || !m.hasMatch() || m.captured(1).size() > 64)
        refuse(QStringLiteral("BAD_EMAIL"));
    const QString domain = m.captured(2);
    const QString suggestion = suggestedDomain(domain);
    // The address is refused with the suggestion, never changed silently. This has to come before
    // the ending test if the user is to see the correction: con looks like a valid ending and
    // gmail.con would pass there.
    if (!suggestion.isEmpty())
        refuse(QStringLiteral("EMAIL_TYPO:") + suggestion);
    static const QRegularExpression tld(QStringLiteral("^(?:[a-z]{2,63}|xn--[a-z0-9-]{1,59})$"));
    if (!tld.match(domain.section(QLatin1Char('.'), -1)).hasMatch() || cannotReceiveMail(domain))
        refuse(QStringLiteral("EMAIL_DOMAIN"));
    return address;
}

void password(const QString &text)
{
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    // The letter and the digit must be ASCII ones, and other characters may stand beside them. The
    // text is not trimmed, so spaces at the ends belong to the password.
    if (text.size() < 8 || text.size() > 64 || !text.contains(letter) || !text.contains(digit)
        || hasUnsafeCharacters(text))
        refuse(QStringLiteral("BAD_PASSWORD"));
}

QString nickname(const QString &text)
{
    const QString name = text.trimmed();
    // Length is counted in UTF-16 units after trimming, so six emoji of two units each fill the
    // 12.
    if (name.size() < 2 || name.size() > 12 || hasUnsafeCharacters(name))
        refuse(QStringLiteral("BAD_NICKNAME"));
    return name;
}

QDate birth(const QString &text, const QDate &today)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // The pattern fixes the layout and QDate checks the calendar: 30 February fits the pattern but
    // gives an invalid date. The caller supplies today and so decides which time zone counts.
    const QDate date = form.match(text).hasMatch() ? QDate::fromString(text, Qt::ISODate) : QDate();
    if (!date.isValid() || date < QDate(1900, 1, 1) || date > today)
        refuse(QStringLiteral("BAD_BIRTH"));
    return date;
}

int ageOn(const QDate &birth, const QDate &day)
{
    int age = day.year() - birth.year();
    // The difference in years is one too high until the birthday is reached: 14 by years is still
    // 13 the day before. Someone born on 29 February turns a year older on 1 March in a common
    // year.
    if (day.month() < birth.month() || (day.month() == birth.month() && day.day() < birth.day()))
        --age;
    return age;
}

QString country(const QString &text)
{
    if (text != QLatin1String("KR") && text != QLatin1String("JP") && text != QLatin1String("US"))
        refuse(QStringLiteral("BAD_COUNTRY"));
    return text;
}

QString bubble(const QString &text)
{
    static const QSet<QString> palette = {QStringLiteral("green"), QStringLiteral("blue"), QStringLiteral("orange"),
                                          QStringLiteral("pink"), QStringLiteral("purple")};
    // Names are matched in lower case only and returned as they are. Colours are stored in upper
    // case, so #ff8800 and #FF8800 end up as the same value.
    if (palette.contains(text))
        return text;
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}(?:/#[0-9A-Fa-f]{6})?$"));
    if (!form.match(text).hasMatch())
        refuse(QStringLiteral("BAD_BUBBLE"));
    return text.toUpper();
}

QString status(const QString &text)
{
    // An empty status passes, and spaces at the ends are kept and counted.
    if (text.size() > 50 || hasUnsafeCharacters(text))
        refuse(QStringLiteral("BAD_STATUS"));
    return text;
}

QString statusIcon(const QString &text)
{
    static const QSet<QString> keys = {
        QString(),           QStringLiteral("busy"),  QStringLiteral("class"), QStringLiteral("unavailable"),
        QStringLiteral("travel"), QStringLiteral("meal"), QStringLiteral("break"), QStringLiteral("game"),
        QStringLiteral("workout"), QStringLiteral("sleep"),
    };
    if (!keys.contains(text))
        refuse(QStringLiteral("BAD_STATUS_ICON"));
    return text;
}

QString inquiry(const QString &text)
{
    const QString body = text.trimmed();
    // Trimming comes first, so blanks cannot make up the five characters. Line breaks and tabs
    // inside the text are allowed.
    if (body.size() < 5 || body.size() > 1000 || hasUnsafeCharacters(body, true))
        refuse(QStringLiteral("BAD_INQUIRY"));
    return body;
}

QString appVersion(const QString &text)
{
    if (text.size() > 40 || hasUnsafeCharacters(text))
        refuse(QStringLiteral("BAD_REQUEST"));
    return text;
}

} // namespace quillo::server::rules
