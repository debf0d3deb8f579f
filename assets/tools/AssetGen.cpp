// Turns the drawings and sound recipes listed in the manifest into the packaged files.
// Usage: quillo_assetgen <manifest> <art dir> <output dir>
// Any missing or broken entry makes it exit with 1, so the build stops instead of
// packaging an incomplete set.

#include "Chimes.h"
#include "Pictures.h"
#include "WindowsIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cstdio>

using namespace quillo::assetgen;

namespace {

// Sticker border: a cream die-cut edge that keeps the stickers readable on the dark theme.
const QColor stickerBorderColor(0xFF, 0xF6, 0xE4);
// A share of the sticker's width, so the edge looks equally thick at any size: a sticker 512 wide
// gets 512 * 7 / 256 = 14 pixels.
constexpr double stickerBorderFraction = 7.0 / 256.0;

// One manifest line. Which fields are filled depends on the type: pictures use `size`, icons use
// `sides`, a chime keeps its recipe name in `source`, and an index has only an output. `line` is
// kept for error messages.
struct Entry {
    int line = 0;
    QString type;
    QString output;
    QString source;
    QSize size;
    // An icon's sizes, as in "16+32+48+256".
    QList<int> sides;
};

// Avatar code prefixes in the order a code is matched against them, with the kind codes.
const QList<QPair<QString, QString>> kindPrefixes = {
    {QStringLiteral("B"), QStringLiteral("M")},
    {QStringLiteral("C"), QStringLiteral("F")},
    {QStringLiteral("AI"), QStringLiteral("AI")},
    {QStringLiteral("D"), QStringLiteral("ETC")},
};

// The first matching prefix wins, and case counts. "AI03" fails "B" and "C" and gives "AI"; "A03"
// matches nothing and gives an empty string, which build() refuses for an avatar.
QString kindOf(const QString &code)
{
    for (const auto &[prefix, kind] : kindPrefixes)
        if (code.startsWith(prefix))
            return kind;
    return {};
}

// One number means a square: "96" gives 96 by 96, "320x200" gives 320 by 200. "0", "64x" and
// "5000" give an invalid size, and so does a number too large for int, because toInt() then
// returns 0. Callers test isValid().
QSize parseSize(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)(?:x(\\d+))?$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    const int w = m.captured(1).toInt();
    const int h = m.captured(2).isEmpty() ? w : m.captured(2).toInt();
    return (w > 0 && h > 0 && w <= 4096 && h <= 4096) ? QSize(w, h) : QSize();
}

// QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write leaves
// an earlier output as it was. A folder that could not be created shows up as a failed open().
bool writeBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

bool writeImage(const QString &path, const QImage &image, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The output name alone picks the format, in any case: "a.PNG" is written as png.
    const QByteArray format = QFileInfo(path).suffix().toLatin1().toLower();
    QImageWriter writer(path, format);
    if (format == "webp")
        writer.setQuality(100); // lossless: flat colours and clean edges
    else if (format == "png")
        writer.setQuality(0); // smallest file; PNG stays lossless
    // ARGB32 holds straight alpha, so the writer gets the same pixel layout whatever format the
    // drawing steps left.
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, writer.errorString());
        return false;
    }
    return true;
}

// Fields are separated by whitespace, so no name may contain a space. Reading stops at the first
// bad line; `entries` then holds the lines before it, and main() ends without building them.
bool readManifest(const QString &path, QList<Entry> *entries, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read manifest %1").arg(path);
        return false;
    }
    QTextStream in(&file);
    QSet<QString> outputs;
    int number = 0;
    while (!in.atEnd()) {
        // Counted before blank and comment lines are skipped, so the reported numbers match those
        // in an editor.
        ++number;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")));
        Entry e;
        e.line = number;
        // value() gives an empty string beyond the last field. A line that is too short thus
        // reaches the field counts below instead of reading out of range.
        e.type = f.value(0);
        e.output = f.value(1);
        e.source = f.value(2);
        const bool picture = e.type == u"avatar" || e.type == u"sticker" || e.type == u"image";
        if (picture) {
            e.size = parseSize(f.value(3));
            if (f.size() != 4 || !e.size.isValid()) {
                *error = QStringLiteral("manifest line %1: expected <type> <output> <source> <size>").arg(number);
                return false;
            }
        } else if (e.type == u"icon") {
            bool valid = f.size() == 4;
            // "16+32+48+256" gives four sides. "16++32" has an empty part and fails, as does
            // "32x16", which is not square. The limit of 256 comes from the icon format, whose
            // directory keeps each side in one byte with 0 standing for 256.
            for (const QString &side : f.value(3).split(u'+')) {
                const QSize size = parseSize(side);
                valid = valid && size.isValid() && size.width() == size.height() && size.width() <= 256;
                e.sides.append(size.width());
            }
            if (!valid) {
                *error = QStringLiteral("manifest line %1: expected icon <output> <source> <side>+<side>...").arg(number);
                return false;
            }
        } else if (e.type == u"chime" || e.type == u"index") {
            if (f.size() != (e.type == u"chime" ? 3 : 2)) {
                *error = QStringLiteral("manifest line %1: wrong number of fields").arg(number);
                return false;
            }
        } else {
            *error = QStringLiteral("manifest line %1: unknown type %2").arg(number).arg(e.type);
            return false;
        }
        // Outputs have to stay below the output folder, and no two entries may write the same
        // file. The test for ".." looks at the whole text, so a name such as "a..b.png" is refused
        // too.
        if (e.output.contains(QLatin1String("..")) || QDir::isAbsolutePath(e.output)
            || outputs.contains(e.output)) {
            *error = QStringLiteral("manifest line %1: bad or repeated output %2").arg(number).arg(e.output);
            return false;
        }
        outputs.insert(e.output);
        entries->append(e);
    }
    return true;
}

// Finds a title placed directly in the svg element. Only svg elements are entered and other
// children are skipped whole, so a title inside a group is not seen. The result is empty when the
// file cannot be opened or has no such title.
QString svgTitle(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    while (xml.readNextStartElement()) {
        if (xml.name() == u"title")
            return xml.readElementText().trimmed();
        if (xml.name() != u"svg")
            xml.skipCurrentElement();
    }
    return {};
}

// Makes the output of one entry. Chimes, index lines and icons return early; the three picture
// types share the path below. On failure it returns false with the reason in `error`, and an
// avatar also adds its record to `index`.
bool build(const Entry &e, const QDir &art, const QDir &out, QJsonArray *index, QString *error)
{
    const QString target = out.filePath(e.output);
    if (e.type == u"chime") {
        const QByteArray wav = chimeWav(e.source);
        if (wav.isEmpty()) {
            *error = QStringLiteral("unknown sound recipe %1").arg(e.source);
            return false;
        }
        return writeBytes(target, wav, error);
    }
    if (e.type == u"index")
        return true; // written after every avatar is known
    if (e.type == u"icon") {
        QList<QImage> images;
        for (int side : e.sides) {
            // Each side is rendered from the drawing itself, not scaled down from a larger
            // picture, which keeps small icons sharp.
            const QImage image = renderSvg(art.filePath(e.source), QSize(side, side), error);
            if (image.isNull())
                return false;
            images.append(image);
        }
        const QByteArray ico = windowsIcon(images);
        if (ico.isEmpty()) {
            *error = QStringLiteral("cannot make the icon %1").arg(e.output);
            return false;
        }
        return writeBytes(target, ico, error);
    }

    QImage image = renderSvg(art.filePath(e.source), e.size, error);
    if (image.isNull())
        return false;
    // Catches a drawing that loads but leaves the picture nearly blank. It is measured before the
    // sticker border is added, because the border's own pixels would count as well.
    if (coverage(image) < 0.02) {
        *error = QStringLiteral("%1 renders (almost) nothing").arg(e.source);
        return false;
    }
    if (e.type == u"sticker")
        image = withStickerBorder(image, stickerBorderFraction * e.size.width(), stickerBorderColor);
    if (e.type == u"avatar") {
        // The file name is the avatar's code: "assets/avatars/AI03.png" gives code "AI03" and kind
        // "AI".
        const QString code = QFileInfo(e.output).completeBaseName();
        const QString kind = kindOf(code);
        if (kind.isEmpty() || !e.output.startsWith(QLatin1String("assets/avatars/"))
            || !e.output.endsWith(QLatin1String(".png"))) {
            *error = QStringLiteral("avatar %1 has no kind prefix or is not an assets/avatars/*.png").arg(e.output);
            return false;
        }
        // The drawing's title says what it shows: screen readers read it for the character.
        const QString name = svgTitle(art.filePath(e.source));
        if (name.isEmpty()) {
            *error = QStringLiteral("avatar %1 has no <title> saying what it shows").arg(e.source);
            return false;
        }
        // Records keep the manifest's order. This one is added before the picture is written; if
        // that write fails, the run still ends with 1.
        index->append(QJsonObject{{QStringLiteral("code"), code},
                                  {QStringLiteral("kind"), kind},
                                  {QStringLiteral("ver"), 1},
                                  {QStringLiteral("name"), name}});
    }
    return writeImage(target, image, error);
}

} // namespace

// Works in fixed steps: read the whole manifest, check for the WebP writer, build each entry, then
// write the index. It returns 0 when all went well, 2 for a wrong call and 1 for any other
// failure.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name counts as the first argument, so three real ones make four.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: quillo_assetgen <manifest> <art dir> <output dir>\n");
        return 2;
    }
    QString error;
    QList<Entry> entries;
    if (!readManifest(args[1], &entries, &error)) {
        std::fprintf(stderr, "quillo_assetgen: %s\n", qPrintable(error));
        return 1;
    }
    // Asked once up front, even if no entry is a webp, so a missing plugin gives one clear message
    // instead of one failure per picture.
    if (!QImageWriter::supportedImageFormats().contains("webp")) {
        std::fprintf(stderr, "quillo_assetgen: no WebP image writer (install the Qt image formats plugins)\n");
        return 1;
    }
    const QDir art(args[2]);
    const QDir out(args[3]);
    QJsonArray index;
    int failures = 0;
    // A failed entry does not stop the loop, so one run reports every broken entry. `error` is
    // overwritten by each failure and has to be printed at once.
    for (const Entry &e : entries) {
        if (!build(e, art, out, &index, &error)) {
            std::fprintf(stderr, "quillo_assetgen: line %d: %s\n", e.line, qPrintable(error));
            ++failures;
        }
    }
    // A second pass, because an index line may stand above avatars in the manifest; only now is
    // the list complete. If there are several index lines, each gets the same list.
    for (const Entry &e : entries) {
        if (e.type != u"index")
            continue;
        // An empty list counts as a failure. It also occurs when every avatar failed above, and
        // then adds one more to the count.
        if (index.isEmpty()) {
            std::fprintf(stderr, "quillo_assetgen: the avatar index lists no avatar\n");
            ++failures;
        } else if (!writeBytes(out.filePath(e.output), QJsonDocument(index).toJson(), &error)) {
            std::fprintf(stderr, "quillo_assetgen: %s\n", qPrintable(error));
            ++failures;
        }
    }
    if (failures) {
        std::fprintf(stderr, "quillo_assetgen: %d asset(s) failed\n", failures);
        return 1;
    }
    return 0;
}
