// The avatar photo flow without a server: the crop geometry, the crop screen driven with keys,
// wheel and Back, the rendered 384 × 384 JPEG against the square the screen showed, and the
// pick from a file (undecodable, EXIF-rotated, 1 × 1, 1 × 8000).
#include "KitFixture.h"
#include "Fixtures.h"

#include "diagnostics/Failures.h"
#include "media/AvatarCrop.h"
#include "media/Photo.h"
#include "ui/kit/ActionRow.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Toast.h"
#include "ui/profile/AvatarCropPage.h"
#include "ui/profile/AvatarPhoto.h"
#include "ui/profile/CropSquare.h"

#include <QAccessible>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

using namespace quillo;
using namespace quillo::ui;

// Tests the crop from plain geometry up to the whole pick, crop and upload flow. The geometry
// tests call the media functions directly, mostly with a square of 400 units. The page tests give
// AvatarCropPage encoded bytes, move the picture with keys, wheel or drag, and look at
// visibleSource, the square in picture pixels. The flow tests replace the file chooser and the
// upload with lambdas and follow the task that pickAvatarPhoto returns. Chooser and tap guard are
// shared state, so init resets both.
Q_DECLARE_METATYPE(QRectF)

namespace {

// Red grows to the right, green downwards: any misplaced crop shows as a colour shift.
QImage gradient(int width, int height)
{
    // qMax keeps the divisor at 1 for a picture one pixel wide or high, which would otherwise
    // divide by zero; that channel is then 0 throughout.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(255 * x / qMax(1, width - 1), 255 * y / qMax(1, height - 1), 90));
    return image;
}

QImage decode(const QByteArray &bytes)
{
    return QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
}

// `source` of `picture` drawn into 384 × 384, the way a person would cut it out by hand.
QImage expectedSquare(const QImage &picture, const QRectF &source)
{
    QImage out(384, 384, QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, 384, 384), picture, source);
    return out;
}

// Mean difference per colour channel on a scale of 0 to 255, from every fourth pixel in both
// directions. For 384 × 384 that is 96 × 96 samples, which is what the divisor counts. b is read
// at a's coordinates, so it must be at least as large.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); y += 4)
        for (int x = 0; x < a.width(); x += 4) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * (a.width() / 4) * (a.height() / 4));
}

bool jpeg(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF");
}

} // namespace

class CropTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyTheme(*qApp); }

    // Qt Test calls this before each test function and each data row. An earlier chooser may hold
    // a reference to that test's locals, so it must not stay installed after they are gone.
    void init()
    {
        resetTapGuard();
        setAvatarFileChooser({});
    }

    // The rows fit the smaller of half the height and the width less 48. At 420 × 600 half the
    // height is 300 and wins over 372; at 300 × 900 the width gives 252, below 450. For a height
    // of 601 the half is 300.5, floored to 300.
    void cropSideFollowsTheWindow_data()
    {
        QTest::addColumn<QSizeF>("screen");
        QTest::addColumn<int>("side");
        QTest::newRow("wide window: half the height") << QSizeF(1200, 800) << 400;
        QTest::newRow("narrow window: width less the margins") << QSizeF(420, 600) << 300;
        QTest::newRow("very narrow") << QSizeF(300, 900) << 252;
        QTest::newRow("fractions are floored") << QSizeF(1000, 601) << 300;
    }

    void cropSideFollowsTheWindow()
    {
        QFETCH(QSizeF, screen);
        QFETCH(int, side);
        QCOMPARE(media::cropSide(screen), side);
    }

    // The shorter side of the picture is scaled to the 400 of the square, and the longer side
    // sticks out equally at both ends. 2048 × 1536 becomes 533.33 × 400, so the x offset is
    // -(133.33 / 2) = -66.67. A strip of 1 × 2048 becomes 400 × 819200 by the same rule.
    void pictureCoversTheSquareAndStartsCentred_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSizeF>("cover");
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("landscape") << QSize(2048, 1536) << QSizeF(400 * 2048.0 / 1536, 400) << QPointF(-(400 * 2048.0 / 1536 - 400) / 2, 0);
        QTest::newRow("portrait") << QSize(1536, 2048) << QSizeF(400, 400 * 2048.0 / 1536) << QPointF(0, -(400 * 2048.0 / 1536 - 400) / 2);
        QTest::newRow("square") << QSize(900, 900) << QSizeF(400, 400) << QPointF(0, 0);
        QTest::newRow("one pixel") << QSize(1, 1) << QSizeF(400, 400) << QPointF(0, 0);
        QTest::newRow("thin strip") << QSize(1, 2048) << QSizeF(400, 400 * 2048.0) << QPointF(0, -(400 * 2048.0 - 400) / 2);
    }

    void pictureCoversTheSquareAndStartsCentred()
    {
        QFETCH(QSize, picture);
        QFETCH(QSizeF, cover);
        QFETCH(QPointF, offset);
        const QSizeF got = media::coverSize(picture, 400);
        QVERIFY(qAbs(got.width() - cover.width()) < 1e-6 && qAbs(got.height() - cover.height()) < 1e-6);
        const media::CropView view = media::centredView(got, 400);
        QCOMPARE(view.zoom, 1.0);
        QVERIFY(qAbs(view.offset.x() - offset.x()) < 1e-6 && qAbs(view.offset.y() - offset.y()) < 1e-6);
        if (picture == QSize(2048, 1536))
            QVERIFY(qAbs(view.offset.x() + 66.667) < 0.01);
    }

    void panAndZoomKeepThePictureOverTheSquare()
    {
        const QSizeF cover = media::coverSize(QSize(2048, 1536), 400);
        media::CropView view = media::centredView(cover, 400);
        // Zoom stays within 1..6.
        QCOMPARE(media::zoomView(view, 0.5, {200, 200}, cover, 400).zoom, 1.0);
        QCOMPARE(media::zoomView(view, 100, {200, 200}, cover, 400).zoom, 6.0);
        // Panning stops at the picture's edges.
        QCOMPARE(media::panView(view, {1000, 1000}, cover, 400).offset, QPointF(0, 0));
        // The offset is the picture's top-left corner relative to the square, so it ranges from
        // 400 - cover × zoom up to 0; here the lower limit is 400 - 533.33 = -133.33.
        QCOMPARE(media::panView(view, {-1000, 0}, cover, 400).offset.x(), 400 - cover.width());
        // The picture point under the focus stays there.
        const media::CropView zoomed = media::zoomView(view, 2, {100, 300}, cover, 400);
        // A point of the square maps back to the unzoomed picture as (point - offset) / zoom. The
        // focus is over (166.67, 300) before; at zoom 2 the offset becomes (-233.33, -300), inside
        // the lower limits of (-666.67, -400), so no clamping disturbs the check.
        const QPointF before = (QPointF(100, 300) - view.offset) / view.zoom;
        const QPointF after = (QPointF(100, 300) - zoomed.offset) / zoomed.zoom;
        QVERIFY(qAbs(before.x() - after.x()) < 1e-9 && qAbs(before.y() - after.y()) < 1e-9);
        // Zooming out near an edge pulls the picture back over the square.
        media::CropView edge = media::panView(media::zoomView(view, 3, {0, 0}, cover, 400), {5000, 5000}, cover, 400);
        // Shrinking from zoom 3 to 1 around the bottom-right corner would by itself put the offset
        // at 400 - 400 / 3 = 266.67, leaving a gap at the left and top; the clamp has to bring it
        // back to 0.
        edge = media::zoomView(edge, 1 / 3.0, {400, 400}, cover, 400);
        QVERIFY(edge.offset.x() <= 0 && edge.offset.x() + cover.width() * edge.zoom >= 400 - 1e-9);
        QVERIFY(edge.offset.y() <= 0 && edge.offset.y() + cover.height() * edge.zoom >= 400 - 1e-9);
    }

    // What the square shows after the user's keys, in picture pixels, worked out by hand.
    void doneYieldsExactlyTheVisibleSquare_data()
    {
        // The window gives a square of 400, so for 2048 × 1536 one unit is 1536 / 400 = 3.84
        // pixels, and one move to the left is 12 units. For 600 × 1000 the square spans the full
        // width of 600 and starts at (1000 - 600) / 2 = 200.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QRectF>("source");
        // Landscape 2048 × 1536: the centred 1536 square starts at x = 256.
        QTest::newRow("untouched landscape") << QSize(2048, 1536) << QString() << QRectF(256, 0, 1536, 1536);
        // '+' zooms 1.2× around the centre: the square shrinks to 1280 around the same centre.
        QTest::newRow("zoomed in") << QSize(2048, 1536) << QStringLiteral("+") << QRectF(384, 128, 1280, 1280);
        // Three arrows left move the picture 36 units left, so the square looks further right:
        // 36 units × 1536 / 400 pixels.
        QTest::newRow("moved left") << QSize(2048, 1536) << QStringLiteral("LLL") << QRectF(256 + 36 * 3.84, 0, 1536, 1536);
        // Pushed far to the right the picture stops at its left edge.
        QTest::newRow("stops at the edge") << QSize(2048, 1536) << QStringLiteral("RRRRRRRRRRRRRRRRRRRR") << QRectF(0, 0, 1536, 1536);
        QTest::newRow("portrait untouched") << QSize(600, 1000) << QString() << QRectF(0, 200, 600, 600);
        QTest::newRow("portrait zoomed out stays at 1") << QSize(600, 1000) << QStringLiteral("--") << QRectF(0, 200, 600, 600);
    }

    void doneYieldsExactlyTheVisibleSquare()
    {
        QFETCH(QSize, size);
        QFETCH(QString, keys);
        QFETCH(QRectF, source);
        const QImage picture = gradient(size.width(), size.height());
        const QByteArray bytes = fixtures::encoded(picture, "jpg", 95);

        KitWindow w;
        w.root->push(buttonPage(QStringLiteral("홈")), false);
        auto *page = new AvatarCropPage(bytes, size.width(), size.height());
        auto result = collect(w.root->push(page, false));
        QTRY_COMPARE(page->side(), 400);
        QCOMPARE(page->square()->size(), QSize(400, 400));
        page->square()->setFocus();
        // The keys, or the same moves through the accessibility interface (a screen reader).
        QAccessibleActionInterface *actions = QAccessible::queryAccessibleInterface(page->square())->actionInterface();
        QVERIFY(actions);
        for (const QChar key : keys) {
            const Qt::Key code = key == 'L' ? Qt::Key_Left : key == 'R' ? Qt::Key_Right : key == '+' ? Qt::Key_Plus : Qt::Key_Minus;
            // Only this row goes through the accessibility actions. Its expected rectangle is
            // counted in the same 12 units as a key press, so it also shows that an action moves
            // just as far.
            if (QTest::currentDataTag() == QLatin1String("moved left"))
                actions->doAction(QStringLiteral("왼쪽으로"));
            else
                QTest::keyClick(page->square(), code);
        }
        const QRectF shown = page->visibleSource();
        QVERIFY2(qAbs(shown.x() - source.x()) < 0.5 && qAbs(shown.y() - source.y()) < 0.5
                     && qAbs(shown.width() - source.width()) < 0.5,
                 qPrintable(QStringLiteral("%1,%2 %3").arg(shown.x()).arg(shown.y()).arg(shown.width())));

        QPushButton *done = page->findChild<BarAction *>();
        QVERIFY(done);
        QTest::mouseClick(done, Qt::LeftButton);
        // The button changes in the click itself, before the render has ended, so a second tap
        // finds it disabled.
        QCOMPARE(done->text(), QStringLiteral("만드는 중…"));
        QVERIFY(!done->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(result.done(), 20000);
        const QByteArray out = (*result).toByteArray();
        QVERIFY(jpeg(out));
        const QImage got = decode(out);
        QCOMPARE(got.size(), QSize(384, 384));
        // The expected square is cut from the decoded input, not from the gradient, so losses of
        // the first JPEG encoding appear on both sides. What is left is scaling and the second
        // encoding.
        const double difference = meanDifference(got, expectedSquare(decode(bytes), source));
        QVERIFY2(difference < 4, qPrintable(QString::number(difference)));
        // A crop a quarter to the side would differ by far more.
        const double shifted = meanDifference(got, expectedSquare(decode(bytes), source.translated(source.width() / 4, 0)));
        // Shows that the limit of 4 can tell crops apart. In the zoomed row the shift is 320
        // pixels, about 40 levels of red, or 13 when averaged over three channels.
        QVERIFY2(shifted > 2 * difference + 8, qPrintable(QString::number(shifted)));
    }

    void wheelZoomsAroundThePointerAndDragPans()
    {
        const QByteArray bytes = fixtures::encoded(gradient(900, 900), "jpg", 95);
        KitWindow w;
        w.root->push(buttonPage(QStringLiteral("홈")), false);
        auto *page = new AvatarCropPage(bytes, 900, 900);
        w.root->push(page, false);
        QTRY_COMPARE(page->side(), 400);
        QWheelEvent wheel(QPointF(100, 100), page->square()->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page->square(), &wheel);
        QVERIFY(qAbs(page->view().zoom - CropSquare::wheelZoom) < 1e-9);
        // The picture point under the pointer stayed under it: the top-left corner only grew
        // towards the bottom-right.
        const QRectF zoomed = page->visibleSource();
        // One unit is 900 / 400 = 2.25 pixels, so the pointer is over pixel 225. It is still 100
        // units from the left edge after the zoom, but those now cover 225 / wheelZoom pixels; the
        // left edge is the difference.
        QVERIFY(qAbs(zoomed.x() - 100 * 900 / 400.0 * (1 - 1 / CropSquare::wheelZoom)) < 0.5);
        // At zoom 1 a square picture has no room to move, so the drag depends on the zoom before
        // it. Dragging left by 50 brings in what lies to the right, and x grows.
        QTest::mousePress(page->square(), Qt::LeftButton, {}, QPoint(200, 200));
        QTest::mouseMove(page->square(), QPoint(150, 200));
        QTest::mouseRelease(page->square(), Qt::LeftButton, {}, QPoint(150, 200));
        QVERIFY(page->visibleSource().x() > zoomed.x());
    }

    void resizingKeepsWhatTheSquareShows()
    {
        const QByteArray bytes = fixtures::encoded(gradient(2048, 1536), "jpg", 90);
        KitWindow w;
        w.root->push(buttonPage(QStringLiteral("홈")), false);
        auto *page = new AvatarCropPage(bytes, 2048, 1536);
        w.root->push(page, false);
        QTRY_COMPARE(page->side(), 400);
        page->square()->setFocus();
        QTest::keyClick(page->square(), Qt::Key_Plus);
        const QRectF before = page->visibleSource();
        // The square shrinks from 400 to 300 units. To show the same pixels, the offset must
        // shrink to 3/4 as well while the zoom stays.
        w.window.resize(420, 600);
        QTRY_COMPARE(page->side(), 300);
        QCOMPARE(page->visibleSource(), before);
    }

    void backGivesNothingAndUploadsNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(gradient(640, 480).save(path));
        setAvatarFileChooser([path](QWidget *) { return path; });
        KitWindow w;
        QPushButton *tap = nullptr;
        w.root->push(buttonPage(QStringLiteral("홈"), &tap), false);
        int uploads = 0;
        auto picked = collect(pickAvatarPhoto(tap, [&uploads](QByteArray) -> QCoro::Task<QString> {
            ++uploads;
            co_return QStringLiteral("p:never");
        }));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AvatarCropPage *>(w.root->top()), 10000);
        QTRY_VERIFY(!w.root->animating());
        QTest::mouseClick(w.root->top()->titleBar()->backButton(), Qt::LeftButton);
        QTRY_VERIFY(picked.done());
        QVERIFY(!(*picked).has_value());
        QCOMPARE(uploads, 0);
    }

    // From the file to the upload: the picker, the shrink step, "완료" and the upload
    // dialog, which closes when the upload ends.
    void pickedFileIsCroppedUprightAndUploaded_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QSize>("cropped");
        QTest::addColumn<QString>("problem");
        // Stored sideways (left half red, right half blue once turned by the EXIF orientation 6).
        QImage upright(400, 300, QImage::Format_RGB32);
        upright.fill(Qt::blue);
        QPainter(&upright).fillRect(0, 0, 200, 300, Qt::red);
        // Orientation 6 asks the viewer to turn the stored pixels 90° clockwise. Turning the
        // upright picture 90° the other way first makes the two cancel out, so a correct crop
        // shows it upright again.
        const QImage stored = upright.transformed(QTransform().rotate(-90));
        QTest::newRow("EXIF-rotated photo") << fixtures::withExifOrientation(fixtures::encoded(stored, "jpg", 95), 6)
                                            << QSize(384, 384) << QString();
        QTest::newRow("one pixel") << fixtures::encoded(fixtures::filled(1, 1, QColor(10, 200, 30)), "png") << QSize(384, 384) << QString();
        QTest::newRow("1 × 8000 strip") << fixtures::encoded(gradient(1, 8000), "png") << QSize(384, 384) << QString();
        QTest::newRow("no picture") << QByteArray("this is not a picture at all") << QSize() << QStringLiteral("사진을 쓰지 못했습니다: 그림 파일을 읽지 못했습니다");
    }

    void pickedFileIsCroppedUprightAndUploaded()
    {
        QFETCH(QByteArray, file);
        QFETCH(QSize, cropped);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picked"));
        {
            // The file closes at the end of this block, so its bytes are written before the picker
            // reads them. Its name has no extension and gives no hint of the format.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        int dialogs = 0;
        setAvatarFileChooser([path, &dialogs](QWidget *) {
            ++dialogs;
            return path;
        });
        KitWindow w;
        QPushButton *tap = nullptr;
        w.root->push(buttonPage(QStringLiteral("홈"), &tap), false);
        QByteArray uploaded;
        bool dialogDuringUpload = false;
        auto picked = collect(pickAvatarPhoto(tap, [&](QByteArray jpeg) -> QCoro::Task<QString> {
            uploaded = jpeg;
            // The dialog has to be observed from inside the upload, because it is gone by the time
            // the task ends.
            dialogDuringUpload = Overlay::topOf(tap) && Overlay::topOf(tap)->objectName() == QLatin1String("uploading");
            co_return QStringLiteral("p:abc");
        }));
        // An undecodable file ends the flow with no value, a toast with the reason, and the stack
        // still at the home page, so there is no crop page to drive below.
        if (!problem.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(picked.done(), 10000);
            QVERIFY(!(*picked).has_value());
            QVERIFY(Toast::current(tap));
            QCOMPARE(Toast::current(tap)->text(), problem);
            QCOMPARE(w.root->depth(), 1);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AvatarCropPage *>(w.root->top()), 10000);
        // One file dialog, no sheet before it.
        QCOMPARE(dialogs, 1);
        auto *page = static_cast<AvatarCropPage *>(w.root->top());
        QTRY_VERIFY(!w.root->animating());
        QTest::mouseClick(page->findChild<BarAction *>(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(picked.done(), 20000);
        QCOMPARE(*picked, std::optional<QString>(QStringLiteral("p:abc")));
        QVERIFY(dialogDuringUpload);
        QVERIFY(!Overlay::topOf(tap));
        QVERIFY(jpeg(uploaded));
        const QImage got = decode(uploaded);
        QCOMPARE(got.size(), cropped);
        // The 400 × 300 photo is cropped to its middle 300 pixels, so red meets blue at (200 - 50)
        // / 300 × 384 = 192. Columns 60 and 324 lie well inside the halves, and the limits of 200
        // and 60 leave room for JPEG losses.
        if (QTest::currentDataTag() == QLatin1String("EXIF-rotated photo")) {
            // Upright: red on the left, blue on the right, not red above blue.
            QVERIFY(qRed(got.pixel(60, 192)) > 200 && qBlue(got.pixel(60, 192)) < 60);
            QVERIFY(qBlue(got.pixel(324, 192)) > 200 && qRed(got.pixel(324, 192)) < 60);
            QVERIFY(qRed(got.pixel(60, 20)) > 200 && qRed(got.pixel(60, 364)) > 200);
        } else if (QTest::currentDataTag() == QLatin1String("one pixel")) {
            QVERIFY(qAbs(qGreen(got.pixel(192, 192)) - 200) < 12 && qAbs(qRed(got.pixel(5, 379)) - 10) < 12);
        }
    }

    void failedUploadClosesTheDialogAndSaysWhy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(gradient(300, 300).save(path));
        setAvatarFileChooser([path](QWidget *) { return path; });
        KitWindow w;
        QPushButton *tap = nullptr;
        w.root->push(buttonPage(QStringLiteral("홈"), &tap), false);
        auto picked = collect(pickAvatarPhoto(tap, [](QByteArray) -> QCoro::Task<QString> {
            // The co_return after this line is never reached, but it makes the lambda a coroutine.
            // Without it the exception would leave the call itself instead of coming out of the
            // task that the flow awaits.
            throw diagnostics::StateError(QStringLiteral("올리지 못했습니다"));
            co_return QString();
        }));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AvatarCropPage *>(w.root->top()), 10000);
        QTRY_VERIFY(!w.root->animating());
        QTest::mouseClick(w.root->top()->findChild<BarAction *>(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(picked.done(), 20000);
        QVERIFY(!(*picked).has_value());
        QVERIFY(!Overlay::topOf(tap));
        QCOMPARE(Toast::current(tap)->text(), QStringLiteral("사진을 쓰지 못했습니다: 올리지 못했습니다"));
    }

    // Goes straight to the render step with bytes that are no picture; the result must be a
    // StateError, not an empty JPEG.
    void renderingAnUndecodablePictureFailsClearly()
    {
        QVERIFY_THROWS_EXCEPTION(diagnostics::StateError, media::_renderCrop("nope", QRectF(0, 0, 10, 10)));
    }
};

QTEST_MAIN(CropTest)
#include "CropTest.moc"
