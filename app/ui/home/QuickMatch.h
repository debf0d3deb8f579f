#pragma once

#include <QString>

namespace quillo::ui {

// Where `query` occurs in `text` for the quick switcher, or -1: case-insensitive, ignoring the
// spaces around the query. A Korean initial consonant in the query (ㄱ … ㅎ) stands for any
// syllable that starts with it, so "ㄱㄹ" and "가ㄹ" find "가람". The query's last syllable may
// still be being typed: "가" also finds "각", and "갈" finds "가람" (the final ㄹ is on its way
// to become the next syllable's initial).
int quickMatch(const QString &text, const QString &query);

inline bool quickMatches(const QString &text, const QString &query)
{
    return quickMatch(text, query) >= 0;
}

} // namespace quillo::ui
