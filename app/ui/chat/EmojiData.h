#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillo::ui {

// One category of the emoji list: its name and its emoji, each with its skin-tone forms.
struct EmojiGroup {
    QString name;
    QString icon; // the emoji shown on its tab
    QList<QStringList> emoji; // [base, tone 1 … tone 5]
};

// Fully-qualified emoji from Unicode's emoji-test.txt, grouped as there, without the component group.
QList<EmojiGroup> parseEmojiList(const QByteArray &text);
// The list built into the application, read once.
const QList<EmojiGroup> &emojiGroups();

// What an emoji shows, in Korean ("활짝 웃는 얼굴"), for screen readers; the emoji itself when
// the names do not know it.
QString emojiName(const QString &emoji);

// The number of emoji in a text made of nothing but emoji (blanks between them allowed), or 0.
int emojiOnlyCount(const QString &text);

} // namespace quillo::ui
