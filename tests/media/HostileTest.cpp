/*
 * Feeds truncated, corrupted and oversized pictures to _shrink and cutOutWhite and checks that
 * they end in a decodable picture or in a refusal. The helpers encode a valid picture first and
 * then patch its bytes, so the damage sits exactly where a test wants it. The _data slots fill
 * tables whose rows Qt Test hands one by one to the slot of the same name. The two calls refuse
 * differently: _shrink throws StateError, cutOutWhite returns an empty result.
 */
#include "Fixtures.h"
#include "diagnostics/Failures.h"
#include "media/CutOut.h"
#include "media/Photo.h"

#include <QTest>

using namespace quillo::media;
using quillo::diagnostics::StateError;

namespace {

const QString unreadable = QStringLiteral("그림 파일을 읽지 못했습니다");

QImage sticker(int size)
{
    QImage image = fixtures::filled(size, size, Qt::white);
    for (int y = size / 4; y < size * 3 / 4; ++y)
        for (int x = size / 4; x < size * 3 / 4; ++x)
            image.setPixelColor(x, y, QColor(20, 40, 200));
    return image;
}

// XOR with 0x5a always changes a byte, so each one touched is really damaged. Bytes before from
// stay intact: 12 changes offsets 12, 19, 26 and so on.
QByteArray corrupted(QByteArray bytes, int from)
{
    for (qsizetype i = from; i < bytes.size(); i += 7)
        bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

// A PNG whose header claims the size and whose data is a few stray bytes.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png = fixtures::encoded(fixtures::filled(1, 1, Qt::white), "png");
    // IHDR data starts at 16; its CRC covers type and data and is rewritten by re-encoding the
    // chunk below.
    QByteArray ihdr = png.mid(12, 17);
    // PNG numbers are big-endian: 100000 is 0x000186a0 and is written as 00 01 86 a0.
    for (int i = 0; i < 4; ++i) {
        ihdr[4 + i] = char(width >> (24 - 8 * i));
        ihdr[8 + i] = char(height >> (24 - 8 * i));
    }
    // The CRC-32 that PNG prescribes, starting from all ones and inverted at the end. With a wrong
    // one a decoder could reject the chunk before it looks at the size.
    quint32 crc = 0xffffffffu;
    for (char ch : ihdr) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xffffffffu;
    QByteArray out = png.left(12) + ihdr;
    for (int i = 0; i < 4; ++i)
        out.append(char(crc >> (24 - 8 * i)));
    // Offset 33 is past the old CRC at 29 to 32, which the new one replaces.
    return out + png.mid(33);
}

// A baseline JPEG whose frame header claims the size.
QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray jpeg = fixtures::encoded(fixtures::filled(16, 16, Qt::white).convertToFormat(QImage::Format_RGB32), "jpg");
    const qsizetype sof = jpeg.indexOf("\xff\xc0");
    // After the two marker bytes come two of length and one of precision, then height before
    // width, high byte first: 65500 gives ff dc.
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xff);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xff);
    return jpeg;
}

QByteArray gifClaiming(quint16 width, quint16 height)
{
    QByteArray gif = fixtures::gif({fixtures::filled(4, 4, Qt::white)}, {10}, std::nullopt);
    // The canvas size follows the six signature bytes, low byte first. The frame itself stays 4 x
    // 4.
    gif[6] = char(width & 0xff);
    gif[7] = char(width >> 8);
    gif[8] = char(height & 0xff);
    gif[9] = char(height >> 8);
    return gif;
}

} // namespace

class HostileTest : public QObject {
    Q_OBJECT

private slots:
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QImage image = sticker(64);
        const QByteArray png = fixtures::encoded(image, "png");
        const QByteArray jpeg = fixtures::encoded(image.convertToFormat(QImage::Format_RGB32), "jpg");
        const QByteArray webp = fixtures::encoded(image, "webp", 80);
        QList<QImage> frames{image, sticker(64), image};
        const QByteArray gif = fixtures::gif(frames, {5, 5, 5}, 0);
        const QList<std::pair<const char *, QByteArray>> files{{"png", png}, {"jpeg", jpeg}, {"webp", webp}, {"gif", gif}};
        for (const auto &[name, bytes] : files) {
            // Dropping five bytes takes the end marker: the JPEG's EOI, or the PNG's IEND checksum
            // and last type letter.
            for (qsizetype keep : {qsizetype(16), bytes.size() / 3, bytes.size() - 5})
                QTest::addRow("%s truncated to %lld", name, qlonglong(keep)) << bytes.left(keep);
            QTest::addRow("%s corrupted", name) << corrupted(bytes, 40);
            QTest::addRow("%s header only intact", name) << corrupted(bytes, 12);
        }
        QTest::newRow("png claims 100000 x 100000") << pngClaiming(100000, 100000);
        QTest::newRow("jpeg claims 65500 x 65500") << jpegClaiming(65500, 65500);
        QTest::newRow("gif claims 65535 x 65535") << gifClaiming(65535, 65535);
    }
    void damagedFiles()
    {
        // The Part's failure or a result, never another failure or a crash.
        QFETCH(QByteArray, bytes);
        try {
            const QByteArray out = _shrink(bytes, 1600, 80);
            QVERIFY(!QImage::fromData(out, "JPEG").isNull());
        } catch (const StateError &error) {
            QCOMPARE(error.message(), unreadable);
        }
        // This call stands outside the try, so an exception from it fails the row; an empty result
        // is an accepted answer.
        const auto cut = cutOutWhite(bytes);
        if (cut)
            QVERIFY(!QImage::fromData(cut->bytes, "PNG").isNull());
    }

    void hugeClaimsAreRefusedWithoutDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("png") << pngClaiming(100000, 100000);
        QTest::newRow("jpeg") << jpegClaiming(65500, 65500);
        QTest::newRow("gif") << gifClaiming(65535, 65535);
    }
    void hugeClaimsAreRefusedWithoutDecoding()
    {
        QFETCH(QByteArray, bytes);
        // Unlike in damagedFiles, a decoded result does not pass here.
        QVERIFY_THROWS_EXCEPTION(StateError, _shrink(bytes, 1600, 80));
        QVERIFY(!cutOutWhite(bytes));
    }

    void thousandFrameGif()
    {
        QList<QImage> frames;
        QList<int> delays;
        for (int f = 0; f < 1001; ++f) {
            QImage frame = fixtures::filled(12, 12, Qt::white);
            // The dot cycles through columns 2 to 9, so neighbouring frames differ and cannot be
            // taken for one.
            frame.setPixelColor(2 + f % 8, 6, Qt::black);
            frames << frame;
            delays << 2;
        }
        const QByteArray atLimit = fixtures::gif(frames.mid(0, 1000), delays, 0);
        const auto cut = cutOutWhite(atLimit);
        QVERIFY(cut);
        QCOMPARE(fixtures::apngInfo(cut->bytes).frames, 1000);
        // One frame more than the cut-out takes on: the picture is sent as it is.
        QVERIFY(!cutOutWhite(fixtures::gif(frames, delays, 0)));
        // A photo only ever uses the first frame.
        QCOMPARE(QImage::fromData(_shrink(atLimit, 1600, 80)).size(), QSize(12, 12));
    }
};

QTEST_GUILESS_MAIN(HostileTest)
#include "HostileTest.moc"
