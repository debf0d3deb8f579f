// What stored pictures really are, judged from their headers, and the headers they are served with.
#include "http/ContentCheck.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace quillo::server;

namespace {

// Draws a small translucent picture and returns it as a file of the given format. If Qt has no
// writer for that format the result is empty, and the row that expects a type for it fails.
QByteArray encoded(const char *format)
{
    QImage image(24, 16, QImage::Format_ARGB32);
    image.fill(QColor(250, 180, 20, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Qt writes no GIF: the smallest valid one, a 1 × 1 picture.
const QByteArray kGif = QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");

} // namespace

// Feeds pictureType() real pictures and lookalikes: a real one must give its MIME type, anything
// else an empty one. The second test pins the headers that stored content is served with.
class ContentCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void pictureType_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type");
        const QByteArray jpeg = encoded("JPEG");
        const QByteArray png = encoded("PNG");
        const QByteArray webp = encoded("WEBP");
        QTest::newRow("jpeg") << jpeg << QByteArray("image/jpeg");
        QTest::newRow("png") << png << QByteArray("image/png");
        QTest::newRow("gif") << kGif << QByteArray("image/gif");
        QTest::newRow("webp") << webp << QByteArray("image/webp");
        QTest::newRow("script behind a JPEG start")
            << QByteArray("\xFF\xD8\xFF<html><script>alert(1)</script></html>") << QByteArray();
        QTest::newRow("JPEG cut inside its header") << jpeg.left(60) << QByteArray();
        // The length is passed because the literal holds zero bytes; without it the array would
        // end after the first four. These 22 bytes are well-formed markers with no frame header,
        // so no picture size can be found.
        QTest::newRow("JPEG start and markers only") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22)
                                                     << QByteArray();
        QTest::newRow("PNG signature then text") << QByteArray("\x89PNG\r\n\x1A\n<svg onload=alert(1)>") << QByteArray();
        // 8 bytes of signature, 8 of chunk length and type and 4 of width make 20, so the height
        // is missing.
        QTest::newRow("PNG cut in its header") << png.left(20) << QByteArray();
        QTest::newRow("GIF signature only") << QByteArray("GIF89a<html>") << QByteArray();
        // 24 bytes: 12 of RIFF container, the 4 of the chunk name, and 8 of text where the picture
        // data would begin.
        QTest::newRow("WebP container, no picture") << QByteArray("RIFF\x20\x00\x00\x00WEBPVP8 <script>", 24) << QByteArray();
        QTest::newRow("html") << QByteArray("<!doctype html><p>hi") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void pictureType()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        QCOMPARE(content::pictureType(bytes), type);
    }

    void servedHeaders()
    {
        const auto picture = content::storedContentHeaders();
        QVERIFY(picture.contains(std::pair<QByteArray, QByteArray>("X-Content-Type-Options", "nosniff")));
        QVERIFY(picture.contains(std::pair<QByteArray, QByteArray>("Content-Security-Policy", "default-src 'none'")));
        // Without arguments there is no Content-Disposition, so pictures can be shown in place.
        QCOMPARE(picture.size(), 2);

        const auto file = content::storedContentHeaders(true, QStringLiteral("보고서 \"최종\".pdf"));
        QCOMPARE(file.size(), 3);
        // The position matters: the disposition has to come third, after the two headers checked
        // above.
        const QByteArray disposition = file.at(2).second;
        // The quote in the name cannot end the parameter early; the exact name travels encoded.
        QVERIFY(disposition.startsWith("attachment; filename=\"___ __"));
        // The plain name gets one underscore for each character it cannot carry, not for each
        // byte: three for the first word, then the space, then one for the quote. This form keeps
        // every character as percent-encoded UTF-8, with the space as %20 and the quotes as %22.
        QVERIFY(disposition.contains("filename*=UTF-8''%EB%B3%B4%EA%B3%A0%EC%84%9C%20%22%EC%B5%9C%EC%A2%85%22.pdf"));
    }
};

QTEST_GUILESS_MAIN(ContentCheckTest)
#include "tst_content_check.moc"
