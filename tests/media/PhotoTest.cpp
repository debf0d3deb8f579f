/*
 * Checks how a picture file is turned into plain JPEGs: a full size of at most 1600 pixels a side
 * and a thumbnail of at most 480, made upright from the EXIF tag and stripped of metadata.
 * pickPhoto and pngToJpeg are tasks and run through runTask, while _shrink, shrunkSize, imageSize
 * and boxScaled are called directly. Pictures from marked() carry a red quarter at the stored top
 * left, so a wrong turn shows in where the red ends up. Input that cannot be read must raise
 * StateError with one fixed text.
 */
#include "CoroTest.h"
#include "Fixtures.h"
#include "diagnostics/Failures.h"
#include "media/BoxScaler.h"
#include "media/Photo.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::media;
using quillo::diagnostics::StateError;
using quillo::test::runTask;

namespace {

const QString unreadable = QStringLiteral("그림 파일을 읽지 못했습니다");

// A picture with a red quarter at its stored top left, blue elsewhere.
QImage marked(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Rows are filled through QRgb pointers, which suits RGB32's 32-bit pixels and is much quicker
    // than setPixel at 4000 x 3000.
    for (int y = 0; y < height / 2; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), width / 2, qRgb(255, 0, 0));
    return image;
}

// Qt goes by the content here, as no format is named. Unreadable bytes give a null image of size 0
// x 0, so a size check after it fails.
QImage decoded(const QByteArray &bytes)
{
    return QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
}

bool reddish(QColor c)
{
    return c.red() > 200 && c.blue() < 60;
}

// An empty result means that nothing was thrown. The prefix keeps another exception from passing
// for the expected one, even with the same words.
QString failureText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const StateError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class PhotoTest : public QObject {
    Q_OBJECT

private slots:
    void pickPhotoSizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("full");
        QTest::addColumn<QSize>("thumbnail");
        QTest::newRow("landscape") << QSize(4000, 3000) << QByteArray("jpg") << QSize(1600, 1200) << QSize(480, 360);
        QTest::newRow("portrait") << QSize(3000, 4000) << QByteArray("jpg") << QSize(1200, 1600) << QSize(360, 480);
        QTest::newRow("square") << QSize(2000, 2000) << QByteArray("jpg") << QSize(1600, 1600) << QSize(480, 480);
        QTest::newRow("fits already") << QSize(1600, 1200) << QByteArray("jpg") << QSize(1600, 1200) << QSize(480, 360);
        QTest::newRow("small") << QSize(640, 480) << QByteArray("png") << QSize(640, 480) << QSize(480, 360);
        // 1000 x 1600 / 3000 is 533.3, rounded to 533.
        QTest::newRow("png portrait") << QSize(1000, 3000) << QByteArray("png") << QSize(533, 1600) << QSize(160, 480);
    }
    void pickPhotoSizes()
    {
        QFETCH(QSize, source);
        QFETCH(QByteArray, format);
        QFETCH(QSize, full);
        QFETCH(QSize, thumbnail);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picked.") + QString::fromLatin1(format));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixtures::encoded(marked(source.width(), source.height()), format, 95));
        file.close();

        const auto photo = runTask(pickPhoto(path));
        QVERIFY(photo);
        QCOMPARE(QSize(photo->width, photo->height), full);
        QCOMPARE(decoded(photo->full).size(), full);
        QCOMPARE(decoded(photo->thumbnail).size(), thumbnail);
        QVERIFY(photo->full.startsWith("\xff\xd8"));
        QVERIFY(reddish(decoded(photo->thumbnail).pixelColor(2, 2)));
    }

    // A file dialog opened on a missing folder types the folder's name into its name box: the
    // home folder stands in until the Pictures folder exists.
    void pickerOpensOnAFolderThatExists()
    {
#if defined(Q_OS_WIN)
        // There Pictures is a known folder of the user's profile, which a test cannot move without
        // changing the user's settings: the picker opens on it.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(QFileInfo(pictures).isDir());
        QCOMPARE(photoPickerFolder(), pictures);
#else
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        // On Linux Qt looks up the Pictures folder in user-dirs.dirs under this folder; pointing
        // it at a path that does not exist keeps the user's own setting out of the test.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        QCOMPARE(photoPickerFolder(), home.path());
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
        // Asked again in the same process, so the earlier answer must not have been kept.
        QCOMPARE(photoPickerFolder(), home.filePath(QStringLiteral("Pictures")));
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
#endif
    }

    // An empty path stands for a dialog closed without a choice: no value and no failure, unlike
    // an unreadable file.
    void cancelledPickGivesNothing()
    {
        QVERIFY(!runTask(pickPhoto(QString())));
    }

    void shrunkSizeRounding_data()
    {
        QTest::addColumn<QSize>("upright");
        QTest::addColumn<int>("longest");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("half rounds up") << QSize(1000, 333) << 500 << QSize(500, 167);
        QTest::newRow("below half") << QSize(1000, 332) << 500 << QSize(500, 166);
        // The height is the longest side: 999 x 1000 / 2000 is 499.5, rounded up to 500.
        QTest::newRow("portrait by height") << QSize(999, 2000) << 1000 << QSize(500, 1000);
        // 1 x 480 / 5000 would round to 0, and a picture needs at least one pixel each way.
        QTest::newRow("thin line keeps a pixel") << QSize(5000, 1) << 480 << QSize(480, 1);
        QTest::newRow("fits") << QSize(480, 480) << 480 << QSize(480, 480);
    }
    void shrunkSizeRounding()
    {
        QFETCH(QSize, upright);
        QFETCH(int, longest);
        QFETCH(QSize, expected);
        QCOMPARE(shrunkSize(upright, longest), expected);
    }

    void boxAveraging()
    {
        // 3 -> 2 columns: each output pixel covers one and a half source pixels.
        QImage row(3, 1, QImage::Format_RGB32);
        row.setPixel(0, 0, qRgb(0, 0, 0));
        row.setPixel(1, 0, qRgb(90, 90, 90));
        row.setPixel(2, 0, qRgb(180, 180, 180));
        const QImage out = boxScaled(row, QSize(2, 1));
        QCOMPARE(qRed(out.pixel(0, 0)), 30);  // (0 + 90 / 2) / 1.5
        QCOMPARE(qRed(out.pixel(1, 0)), 150); // (90 / 2 + 180) / 1.5
        // 4 x 4 -> 1 x 1 is the plain mean; along y the same weights apply.
        QImage block(4, 4, QImage::Format_RGB32);
        // The red values run from 0 to 240 in steps of 16, with mean 16 x 7.5 = 120; the constant
        // green and blue show up a mixing of channels.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                block.setPixel(x, y, qRgb(16 * (x + 4 * y), 0, 255));
        QCOMPARE(boxScaled(block, QSize(1, 1)).pixel(0, 0), qRgb(120, 0, 255));
        QCOMPARE(qRed(boxScaled(block.transformed(QTransform().rotate(90)), QSize(1, 1)).pixel(0, 0)), 120);
    }

    void reducedJpegDecodingMatchesFullAveraging()
    {
        // A smooth picture shrunk through the reduced-scale JPEG path stays within a few levels of
        // averaging the fully decoded picture.
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            // Red rises one level in about 16 columns, so sampling a little to the side costs
            // little; a sharp edge would exaggerate the difference.
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb(x * 255 / 3999, y * 255 / 2999, 128);
        }
        const QByteArray jpeg = fixtures::encoded(image, "jpg", 95);
        const QImage fast = decoded(_shrink(jpeg, 1600, 100));
        // The reference starts from the same JPEG and is encoded at the same quality 100, so
        // coding loss is on both sides and the difference comes mainly from the scaling.
        const QImage reference = decoded(fixtures::encoded(boxScaled(QImage::fromData(jpeg), QSize(1600, 1200)), "jpg", 100));
        QCOMPARE(fast.size(), reference.size());
        int worst = 0;
        for (int y = 0; y < fast.height(); y += 7)
            for (int x = 0; x < fast.width(); x += 7) {
                const QRgb a = fast.pixel(x, y), b = reference.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= 4, qPrintable(QString::number(worst)));
    }

    void exifQuarterTurn()
    {
        const QByteArray jpeg = fixtures::withExifOrientation(fixtures::encoded(marked(4000, 3000), "jpg", 90), 6);
        QCOMPARE(imageSize(jpeg), QSize(4000, 3000)); // stored size, tag not applied
        const QByteArray out = _shrink(jpeg, 1600, 80);
        const QImage image = decoded(out);
        QCOMPARE(image.size(), QSize(1200, 1600));
        // A quarter turn clockwise moves the stored top left to the top right.
        QVERIFY(reddish(image.pixelColor(1190, 10)));
        // Red now fills columns 600 to 1199 and rows 0 to 799, so the old top left corner must be
        // blue.
        QVERIFY(!reddish(image.pixelColor(10, 10)));
        // The pixels are already turned; a tag left behind would make viewers turn them a second
        // time.
        QVERIFY(!out.contains("Exif"));
        QBuffer buffer;
        buffer.setData(out);
        QCOMPARE(QImageReader(&buffer).transformation(), QImageIOHandler::TransformationNone);
    }

    // Byte order alternates with the orientation, so both orders are read with and without a
    // quarter turn. Each of 5 to 8 shares its red quarter with one of 1 to 4 and is told apart by
    // the size.
    void everyOrientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QPoint>("red"); // where the stored top-left quarter ends up, in quarters
        QTest::newRow("1") << 1 << false << QPoint(0, 0);
        QTest::newRow("2 mirrored") << 2 << true << QPoint(1, 0);
        QTest::newRow("3 half turn") << 3 << false << QPoint(1, 1);
        QTest::newRow("4 flipped") << 4 << true << QPoint(0, 1);
        QTest::newRow("5 transposed") << 5 << false << QPoint(0, 0);
        QTest::newRow("6 quarter clockwise") << 6 << true << QPoint(1, 0);
        QTest::newRow("7 transversed") << 7 << false << QPoint(1, 1);
        QTest::newRow("8 quarter anticlockwise") << 8 << true << QPoint(0, 1);
    }
    void everyOrientation()
    {
        QFETCH(int, orientation);
        QFETCH(bool, bigEndian);
        QFETCH(QPoint, red);
        const QByteArray jpeg = fixtures::withExifOrientation(fixtures::encoded(marked(64, 32), "jpg", 95), orientation, bigEndian);
        // 2048 is far above 64, so nothing is scaled and only the turn acts.
        const QImage image = decoded(_shrink(jpeg, 2048, 95));
        const bool turned = orientation >= 5;
        QCOMPARE(image.size(), turned ? QSize(32, 64) : QSize(64, 32));
        const int qw = image.width() / 2, qh = image.height() / 2;
        // Takes the middle of each quarter, away from the edges JPEG blurs, and demands red in
        // exactly one: for 64 x 32 the points are (16, 8), (48, 8), (16, 24) and (48, 24).
        for (int qy = 0; qy < 2; ++qy)
            for (int qx = 0; qx < 2; ++qx)
                QCOMPARE(reddish(image.pixelColor(qx * qw + qw / 2, qy * qh + qh / 2)), QPoint(qx, qy) == red);
    }

    void outputIsPlainBaseline()
    {
        const QByteArray jpeg = fixtures::withExifOrientation(fixtures::encoded(marked(800, 600), "jpg", 90), 1);
        // Without EXIF in the input its absence from the output would prove nothing.
        QVERIFY(fixtures::jpegMarkers(jpeg).contains(0xe1));
        const QList<int> markers = fixtures::jpegMarkers(_shrink(jpeg, 1600, 80));
        QVERIFY(markers.contains(0xc0)); // baseline frame
        for (int marker : markers) {
            // APP1 to APP15 hold EXIF, colour profiles and the like, and 0xfe is a comment. APP0
            // is left out of the range, as it is the JFIF header.
            const bool metadata = (marker >= 0xe1 && marker <= 0xef) || marker == 0xfe;
            QVERIFY2(!metadata, qPrintable(QString::number(marker, 16)));
            QVERIFY(marker != 0xc2); // not progressive
        }
    }

    void qualityIsApplied()
    {
        // A busy picture, because a flat one would compress to much the same size at either
        // quality.
        const QImage noisy = [] {
            QImage image(400, 300, QImage::Format_RGB32);
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 400; ++x)
                    image.setPixel(x, y, qRgb((x * 37 + y * 91) % 256, (x * x + y) % 256, (y * 13) % 256));
            return image;
        }();
        const QByteArray png = fixtures::encoded(noisy, "png");
        QVERIFY(_shrink(png, 1600, 30).size() < _shrink(png, 1600, 90).size());
    }

    void animatedGifGivesFirstFrame()
    {
        const QImage red = fixtures::filled(40, 30, Qt::red), blue = fixtures::filled(40, 30, Qt::blue);
        const QByteArray out = _shrink(fixtures::gif({red, blue, blue}, {10, 10, 10}, 0), 1600, 80);
        QVERIFY(reddish(decoded(out).pixelColor(20, 15)));
    }

    void transparencyIsDropped()
    {
        // Alpha 0 makes the picture fully transparent. JPEG has no alpha channel, so a picture has
        // to come out opaque and of the same size.
        const QImage clear = fixtures::filled(20, 20, QColor(10, 200, 30, 0));
        const QImage out = decoded(_shrink(fixtures::encoded(clear, "png"), 1600, 95));
        QCOMPARE(out.size(), QSize(20, 20));
        QVERIFY(out.pixelColor(5, 5).alpha() == 255);
    }

    void unreadableInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text named .jpg") << QByteArray("just some text, not a photo\n");
        QTest::newRow("empty") << QByteArray();
        // Three bytes are enough to look like a JPEG but hold no frame, so the failure has to come
        // from reading on.
        QTest::newRow("jpeg start only") << QByteArray("\xff\xd8\xff", 3);
    }
    void unreadableInput()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(failureText([&] { _shrink(bytes, 1600, 80); }), unreadable);
        QCOMPARE(failureText([&] { imageSize(bytes); }), unreadable);
    }

    // The name says JPEG, the content does not; the failure must also come out of the task with
    // its type and text intact.
    void textFilePickedAsPhoto()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("holiday.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("these are notes, not a picture");
        file.close();
        QCOMPARE(failureText([&] { runTask(pickPhoto(path)); }), unreadable);
    }

    void pngToJpegIsTheAvatarSize()
    {
        const QByteArray out = runTask(pngToJpeg(fixtures::encoded(marked(1000, 1000), "png")));
        QCOMPARE(decoded(out).size(), QSize(384, 384));
    }
};

QTEST_GUILESS_MAIN(PhotoTest)
#include "PhotoTest.moc"
