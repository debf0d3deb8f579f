#include "QuickMatch.h"

#include <array>

namespace quillo::ui {

namespace {

constexpr char16_t firstSyllable = 0xAC00;
constexpr char16_t lastSyllable = 0xD7A3;
constexpr int finals = 28;
constexpr int medials = 21;

// The compatibility letters of the 19 initial consonants, in syllable order.
constexpr std::array<char16_t, 19> initialLetters{0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141,
                                                  0x3142, 0x3143, 0x3145, 0x3146, 0x3147, 0x3148, 0x3149,
                                                  0x314A, 0x314B, 0x314C, 0x314D, 0x314E};

// The initial a final consonant becomes when the next vowel is typed, or -1 for the clusters
// (ㄳ, ㄵ …), which split instead; index 0 is "no final".
constexpr std::array<int, finals> finalAsInitial{-1, 0, 1,  -1, 2,  -1, -1, 3,  5,  -1, -1, -1, -1, -1,
                                                 -1, -1, 6, 7,  -1, 9,  10, 11, 12, 14, 15, 16, 17, 18};

bool isSyllable(QChar c)
{
    return c.unicode() >= firstSyllable && c.unicode() <= lastSyllable;
}

int initialOf(QChar syllable)
{
    return (syllable.unicode() - firstSyllable) / (medials * finals);
}

int finalOf(QChar syllable)
{
    return (syllable.unicode() - firstSyllable) % finals;
}

// The syllable without its final consonant.
QChar open(QChar syllable)
{
    return QChar(char16_t(syllable.unicode() - finalOf(syllable)));
}

// The initial a lone consonant letter stands for, or -1.
int letterInitial(QChar c)
{
    for (int i = 0; i < int(initialLetters.size()); ++i) {
        if (initialLetters[size_t(i)] == c.unicode())
            return i;
    }
    return -1;
}

bool sameChar(QChar q, QChar t)
{
    if (q == t)
        return true;
    const int initial = letterInitial(q);
    return initial >= 0 && isSyllable(t) && initialOf(t) == initial;
}

// Whether the query matches the text from `at` on.
bool matchesAt(const QString &text, qsizetype at, const QString &query)
{
    const qsizetype last = query.size() - 1;
    for (qsizetype i = 0; i < last; ++i) {
        if (at + i >= text.size() || !sameChar(query.at(i), text.at(at + i)))
            return false;
    }
    const qsizetype end = at + last;
    if (end >= text.size())
        return false;
    const QChar q = query.at(last);
    const QChar t = text.at(end);
    if (sameChar(q, t))
        return true;
    if (!isSyllable(q) || !isSyllable(t))
        return false;
    // Still typing: an open syllable finds the same one with any final…
    if (finalOf(q) == 0)
        return open(t) == q;
    // …and a final may belong to the next syllable.
    const int next = finalAsInitial[size_t(finalOf(q))];
    return next >= 0 && t == open(q) && end + 1 < text.size() && isSyllable(text.at(end + 1))
        && initialOf(text.at(end + 1)) == next;
}

} // namespace

int quickMatch(const QString &text, const QString &query)
{
    const QString wanted = query.trimmed().toCaseFolded();
    if (wanted.isEmpty())
        return 0;
    const QString folded = text.toCaseFolded();
    for (qsizetype at = 0; at + wanted.size() <= folded.size(); ++at) {
        if (matchesAt(folded, at, wanted))
            return int(at);
    }
    return -1;
}

} // namespace quillo::ui
