#include "Fixtures.h"
#include "media/CutOut.h"

#include <QBuffer>
#include <QImageReader>
#include <QTest>

using namespace quillo::media;
using fixtures::filled;

namespace {

QImage decodedPng(const QByteArray &png)
{
    QImage image = QImage::fromData(png, "PNG");
    return image.convertToFormat(QImage::Format_RGBA8888);
}

QColor at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

QImage paint(QImage image, const QRect &rect, QColor colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            image.setPixelColor(x, y, colour);
    return image;
}

} // namespace

class CutOutTest : public QObject {
    Q_OBJECT

private slots:
    void stickerOnPureWhite()
    {
        // A black square inside a light grey outline on white.
        QImage image = filled(20, 20, Qt::white);
        image = paint(image, QRect(6, 6, 8, 8), QColor(200, 200, 200));
        image = paint(image, QRect(7, 7, 6, 6), Qt::black);
        const auto cut = cutOutWhite(fixtures::encoded(image, "png"));
        QVERIFY(cut);
        QCOMPARE(cut->width, 20);
        QCOMPARE(cut->height, 20);
        const QImage out = decodedPng(cut->bytes);
        QCOMPARE(out.size(), QSize(20, 20));
        QCOMPARE(at(out, 0, 0).alpha(), 0);
        QCOMPARE(at(out, 0, 0).red(), 255); // colour left as it was
        // Grey 200 over white 255: opacity (255 - 200) / 255, colour 0.
        QCOMPARE(at(out, 6, 6), QColor(0, 0, 0, 55));
        // Dark outline keeps colour and alpha, also where it touches the background rings.
        QCOMPARE(at(out, 7, 7), QColor(0, 0, 0, 255));
        QCOMPARE(at(out, 10, 10), QColor(0, 0, 0, 255));
    }

    void whiteBorderShare_data()
    {
        QTest::addColumn<int>("dark");
        QTest::addColumn<bool>("found");
        // A 6 x 6 edge has 20 visits: 18 white are exactly 90 %, 17 are 85 %.
        QTest::newRow("90 % white") << 2 << true;
        QTest::newRow("85 % white") << 3 << false;
        QTest::newRow("no white") << 6 << false;
    }
    void whiteBorderShare()
    {
        QFETCH(int, dark);
        QFETCH(bool, found);
        QImage image = paint(filled(6, 6, Qt::white), QRect(0, 0, dark, 1), QColor(20, 30, 40));
        QCOMPARE(_whiteBorder(image).has_value(), found);
        QCOMPARE(cutOutWhite(fixtures::encoded(image, "png")).has_value(), found);
    }

    void borderLevel_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("level"); // -1: nothing
        QTest::newRow("pure white") << filled(8, 8, Qt::white) << 255;
        QTest::newRow("off-white 240/240/236") << filled(8, 8, QColor(240, 240, 236)) << 236;
        QTest::newRow("transparent border") << filled(8, 8, QColor(255, 255, 255, 254)) << -1;
        QTest::newRow("too dark") << filled(8, 8, QColor(231, 231, 231)) << -1;
        QTest::newRow("too coloured") << filled(8, 8, QColor(255, 255, 230)) << -1;
        // Half the visits at min 233, half at 234: 233.5 rounds away from zero.
        QImage halves = filled(2, 2, QColor(233, 233, 233));
        halves.setPixelColor(1, 0, QColor(234, 234, 234));
        halves.setPixelColor(1, 1, QColor(234, 234, 234));
        QTest::newRow("half rounds up") << halves << 234;
        QTest::newRow("empty") << QImage() << -1;
    }
    void borderLevel()
    {
        QFETCH(QImage, image);
        QFETCH(int, level);
        const auto found = _whiteBorder(image);
        QCOMPARE(found ? *found : -1, level);
    }

    void offWhiteBackground()
    {
        QImage image = filled(12, 12, QColor(240, 240, 236));
        image = paint(image, QRect(3, 3, 6, 6), QColor(180, 180, 180)); // a light shadow the fill reaches
        image = paint(image, QRect(5, 5, 2, 2), QColor(220, 100, 100)); // touches the shadow: first ring
        const auto cut = cutOutWhite(fixtures::encoded(image, "png"));
        QVERIFY(cut);
        const QImage out = decodedPng(cut->bytes);
        QCOMPARE(at(out, 0, 0).alpha(), 0);
        // min 180 under L = 236: opacity 56/236, alpha round(60.5) = 61, colour back to 0.
        QCOMPARE(at(out, 3, 3), QColor(0, 0, 0, 61));
        // min 100: opacity 136/236; red round(120 * 236 / 136) = 208, alpha round(146.95) = 147.
        QCOMPARE(at(out, 5, 5), QColor(208, 0, 0, 147));
    }

    void enclosedWhiteStaysOpaque()
    {
        // A white eye inside a two-pixel black outline, and a white patch that reaches the edge
        // through a light grey corridor.
        QImage image = filled(24, 16, Qt::white);
        image = paint(image, QRect(2, 2, 9, 9), Qt::black);
        image = paint(image, QRect(4, 4, 5, 5), Qt::white);
        image = paint(image, QRect(14, 2, 8, 12), Qt::black);
        image = paint(image, QRect(16, 4, 4, 8), Qt::white);
        image = paint(image, QRect(18, 8, 4, 1), QColor(190, 190, 190)); // corridor to the background
        const auto cut = cutOutWhite(fixtures::encoded(image, "png"));
        QVERIFY(cut);
        const QImage out = decodedPng(cut->bytes);
        QCOMPARE(at(out, 6, 6), QColor(255, 255, 255, 255));
        QCOMPARE(at(out, 16, 5).alpha(), 0);
        QCOMPARE(at(out, 2, 2), QColor(0, 0, 0, 255));
    }

    void ringsAreTwoPixelsWide()
    {
        // A mid-grey block (min 100, not fillable) on white: its outer two layers are un-blended,
        // the third layer inward is left alone.
        QImage image = paint(filled(20, 20, Qt::white), QRect(4, 4, 12, 12), QColor(100, 100, 100));
        const QImage out = _cut(image.convertToFormat(QImage::Format_RGBA8888), 255);
        const QColor unblended(0, 0, 0, 155); // opacity (255 - 100) / 255
        QCOMPARE(at(out, 4, 10), unblended);
        QCOMPARE(at(out, 5, 10), unblended);
        QCOMPARE(at(out, 4, 4), unblended); // diagonal contact counts
        QCOMPARE(at(out, 6, 10), QColor(100, 100, 100, 255));
    }

    void onePixelWhite()
    {
        const QImage image = filled(1, 1, Qt::white);
        QCOMPARE(_whiteBorder(image), std::optional<int>(255));
        const auto cut = cutOutWhite(fixtures::encoded(image, "png"));
        QVERIFY(cut);
        QCOMPARE(cut->width, 1);
        QCOMPARE(decodedPng(cut->bytes).pixelColor(0, 0).alpha(), 0);
    }

    void animatedKeepsFramesDelaysAndLoops_data()
    {
        QTest::addColumn<int>("loops"); // NETSCAPE value; -1 for no loop block
        QTest::addColumn<int>("plays");
        QTest::newRow("for ever") << 0 << 0;
        QTest::newRow("three repeats") << 3 << 4;
        QTest::newRow("no loop block") << -1 << 1;
    }
    void animatedKeepsFramesDelaysAndLoops()
    {
        QFETCH(int, loops);
        QFETCH(int, plays);
        QList<QImage> frames;
        for (int f = 0; f < 3; ++f)
            frames << paint(filled(10, 10, Qt::white), QRect(3 + f, 3, 3, 3), Qt::black);
        // The second frame's border is darker: it is still cut with the first frame's level.
        frames[1] = paint(frames[1], QRect(0, 9, 10, 1), QColor(200, 200, 200));
        const QByteArray gif = fixtures::gif(frames, {10, 20, 35}, loops < 0 ? std::nullopt : std::optional(loops));
        const auto cut = cutOutWhite(gif);
        QVERIFY(cut);
        const auto info = fixtures::apngInfo(cut->bytes);
        QVERIFY(info.animated);
        QCOMPARE(info.frames, 3);
        QCOMPARE(info.plays, plays);
        QCOMPARE(info.delaysMs, (QList<int>{100, 200, 350}));
        QCOMPARE(info.fcTLSequence, (QList<int>{0, 1, 3})); // fdAT chunks take the numbers between
        // The default image is the first cut frame, readable by any PNG decoder.
        const QImage first = decodedPng(cut->bytes);
        QCOMPARE(first.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(first.pixelColor(4, 4), QColor(0, 0, 0, 255));
    }

    void animatedWebpKeepsFramesDelaysAndLoops_data()
    {
        QTest::addColumn<int>("loops"); // ANIM loop count
        QTest::addColumn<int>("plays");
        QTest::newRow("for ever") << 0 << 0;
        QTest::newRow("twice") << 2 << 2;
    }
    void animatedWebpKeepsFramesDelaysAndLoops()
    {
        QFETCH(int, loops);
        QFETCH(int, plays);
        QList<QImage> frames;
        for (int f = 0; f < 3; ++f)
            frames << paint(filled(12, 12, Qt::white), QRect(3 + f, 3, 4, 4), Qt::black);
        const auto cut = cutOutWhite(fixtures::animatedWebp(frames, {120, 250, 400}, loops));
        QVERIFY(cut);
        const auto info = fixtures::apngInfo(cut->bytes);
        QVERIFY(info.animated);
        QCOMPARE(info.frames, 3);
        QCOMPARE(info.plays, plays);
        QCOMPARE(info.delaysMs, (QList<int>{120, 250, 400}));
        const QImage first = decodedPng(cut->bytes);
        QCOMPARE(first.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(first.pixelColor(4, 4), QColor(0, 0, 0, 255));
    }

    void undecodableGivesNothing()
    {
        QVERIFY(!cutOutWhite(QByteArray("not a picture at all")));
        QVERIFY(!cutOutWhite(QByteArray()));
    }

    void jpegAndWebpInput_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpeg") << QByteArray("jpg");
        QTest::newRow("webp") << QByteArray("webp");
    }
    void jpegAndWebpInput()
    {
        QFETCH(QByteArray, format);
        const QImage image = paint(filled(32, 32, Qt::white), QRect(8, 8, 16, 16), Qt::black);
        const auto cut = cutOutWhite(fixtures::encoded(image.convertToFormat(QImage::Format_RGB32), format, 100));
        QVERIFY(cut);
        QCOMPARE(decodedPng(cut->bytes).pixelColor(0, 0).alpha(), 0);
    }
};

QTEST_GUILESS_MAIN(CutOutTest)
#include "CutOutTest.moc"
