/*
 * Turns a bundled emoji list and its spoken names into lookup tables, and answers questions about
 * emoji from them. Each table is a function-local static built on first use: the names come from
 * two XML files, and the set of known forms is derived from the parsed groups. Lookups disregard
 * the variation selector U+FE0F, since a text may or may not carry it. A resource that cannot be
 * opened reads as empty, so its table ends up empty instead of failing.
 */
#include "EmojiData.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QXmlStreamReader>

namespace quillo::ui {

namespace {

constexpr char32_t variationSelector = 0xFE0F;

bool isTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

QString koreanGroupName(const QString &name)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("Smileys & Emotion"), QStringLiteral("표정과 감정")},
        {QStringLiteral("People & Body"), QStringLiteral("사람과 몸")},
        {QStringLiteral("Animals & Nature"), QStringLiteral("동물과 자연")},
        {QStringLiteral("Food & Drink"), QStringLiteral("음식")},
        {QStringLiteral("Travel & Places"), QStringLiteral("여행과 장소")},
        {QStringLiteral("Activities"), QStringLiteral("활동")},
        {QStringLiteral("Objects"), QStringLiteral("사물")},
        {QStringLiteral("Symbols"), QStringLiteral("기호")},
        {QStringLiteral("Flags"), QStringLiteral("깃발")},
    };
    // A group without a translation keeps its own name; parseEmojiList drops groups whose name is
    // empty.
    return names.value(name, name);
}

QByteArray resource(const QString &name)
{
    QFile file(QStringLiteral(":/emoji/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString withoutVariation(QString emoji)
{
    // U+FE0F fits in one UTF-16 unit, so comparing single QChars finds every occurrence.
    emoji.remove(QChar(0xFE0F));
    return emoji;
}

// CLDR's spoken names ("tts"), keyed by the emoji without variation selectors.
QHash<QString, QString> readNames()
{
    QHash<QString, QString> names;
    for (const QString &file : {QStringLiteral("names.xml"), QStringLiteral("names-derived.xml")}) {
        QXmlStreamReader xml(resource(file));
        // atEnd() also turns true after a parse error, so a broken or empty file ends the loop and
        // the names read so far stay.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"annotation")
                continue;
            if (xml.attributes().value(QLatin1String("type")) != u"tts")
                continue;
            const QString emoji = withoutVariation(xml.attributes().value(QLatin1String("cp")).toString());
            // On a duplicate key the later entry wins, so the second file can replace names from
            // the first.
            names.insert(emoji, xml.readElementText().trimmed());
        }
    }
    return names;
}

// Every emoji form of the list, also the forms without their variation selector.
const QSet<QString> &emojiForms()
{
    static const QSet<QString> forms = [] {
        QSet<QString> all;
        for (const EmojiGroup &group : emojiGroups()) {
            for (const QStringList &emoji : group.emoji) {
                for (const QString &form : emoji) {
                    all.insert(form);
                    all.insert(withoutVariation(form));
                }
            }
        }
        return all;
    }();
    return forms;
}

} // namespace

QList<EmojiGroup> parseEmojiList(const QByteArray &text)
{
    QList<EmojiGroup> groups;
    QHash<QString, int> baseIndex; // in the current group
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("# group:")) {
            const QString name = QString::fromUtf8(line.mid(8).trimmed());
            EmojiGroup group;
            // The component group keeps an empty name: its lines are then skipped below and the
            // group itself is removed at the end.
            if (name != QLatin1String("Component"))
                group.name = koreanGroupName(name);
            groups.append(group);
            // The stored positions count within one group, so they mean nothing in the next.
            baseIndex.clear();
            continue;
        }
        if (line.isEmpty() || line.startsWith('#') || groups.isEmpty() || groups.last().name.isEmpty())
            continue;
        const int semicolon = line.indexOf(';');
        const int hash = line.indexOf('#');
        // This also covers a line without '#', where hash is -1.
        if (semicolon < 0 || hash < semicolon)
            continue;
        if (line.mid(semicolon + 1, hash - semicolon - 1).trimmed() != "fully-qualified")
            continue;
        QString emoji;
        QString base;
        int tones = 0;
        for (const QByteArray &code : line.left(semicolon).trimmed().split(' ')) {
            bool ok = false;
            const char32_t c = char32_t(code.toUInt(&ok, 16));
            if (!ok)
                continue;
            const QString ch = QString::fromUcs4(&c, 1);
            emoji += ch;
            if (isTone(c))
                ++tones;
            else
                base += ch;
        }
        if (emoji.isEmpty())
            continue;
        EmojiGroup &group = groups.last();
        if (tones == 0) {
            // Remembers where the base sits, so that the tone forms on later lines can find it; a
            // base has to come before its tones.
            baseIndex.insert(emoji, int(group.emoji.size()));
            group.emoji.append(QStringList{emoji});
            if (group.icon.isEmpty())
                group.icon = emoji;
        } else if (tones == 1) {
            // A skin-tone form: offered on its base emoji.
            auto found = baseIndex.constFind(base);
            // A tone takes the place of the selector: 261D 1F3FB leaves the base 261D, but the
            // list has it as 261D FE0F, so the second lookup adds the selector at the end.
            if (found == baseIndex.constEnd())
                found = baseIndex.constFind(base + QString::fromUcs4(&variationSelector, 1));
            // Six is the base plus five tones. Sequences with two or more tones match neither
            // branch and are left out.
            if (found != baseIndex.constEnd() && group.emoji[*found].size() < 6)
                group.emoji[*found].append(emoji);
        }
    }
    groups.removeIf([](const EmojiGroup &group) { return group.name.isEmpty() || group.emoji.isEmpty(); });
    return groups;
}

const QList<EmojiGroup> &emojiGroups()
{
    static const QList<EmojiGroup> groups = parseEmojiList(resource(QStringLiteral("emoji-test.txt")));
    return groups;
}

QString emojiName(const QString &emoji)
{
    static const QHash<QString, QString> names = readNames();
    return names.value(withoutVariation(emoji), emoji);
}

int emojiOnlyCount(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    const QSet<QString> &forms = emojiForms();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    qsizetype start = 0;
    // Walks whole grapheme clusters, so an emoji of several code points counts once. Two emoji
    // with a blank between them give 2; an emoji followed by a letter gives 0.
    for (qsizetype end = finder.toNextBoundary(); end != -1; start = end, end = finder.toNextBoundary()) {
        const QString cluster = trimmed.mid(start, end - start);
        if (cluster.trimmed().isEmpty())
            continue;
        // The second test accepts a cluster that has selectors where the listed form has none, or
        // only some of them.
        if (!forms.contains(cluster) && !forms.contains(withoutVariation(cluster)))
            return 0;
        ++count;
    }
    return count;
}

} // namespace quillo::ui
