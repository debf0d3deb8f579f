// The bubble colour picker: what a pick reports in each mode, the way back to the automatic text
// colour, and where the spectrum's pads put a colour and its marker.
#include "KitFixture.h"

#include "ui/kit/BubbleColors.h"
#include "ui/profile/BubbleColorPicker.h"
#include "ui/profile/Spectrum.h"

#include <QPushButton>

using namespace quillo::ui;

// Checks colour picking from the pad arithmetic up to the whole widget. The table-driven slots
// take their rows from the matching _data slot and test the static pad functions and the codes
// that a pick reports; the others send mouse events to a Spectrum or click a picker's buttons. A
// pick travels through a callback into a local variable, and the picker keeps its old code until
// the test hands the new one back with setCode.
class ColorPickerTest : public QObject {
    Q_OBJECT

private slots:
    // On the pad x runs through the hues and y through lightness, so x = 1/3, y = 0.5 gives hue
    // 120° at half lightness, pure green. The bar uses x alone, from white to black. Values
    // outside 0..1 are clamped on each axis: (1.7, -3.0) becomes (1, 0), on the white top edge.
    void spectrumPadsPickColours_data()
    {
        QTest::addColumn<bool>("bar");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QString>("hex");
        QTest::newRow("left edge: red") << false << 0.0 << 0.5 << "#FF0000";
        QTest::newRow("right edge wraps to red") << false << 1.0 << 0.5 << "#FF0000";
        QTest::newRow("a third: green") << false << 1 / 3.0 << 0.5 << "#00FF00";
        QTest::newRow("top is white") << false << 0.4 << 0.0 << "#FFFFFF";
        QTest::newRow("bottom is black") << false << 0.4 << 1.0 << "#000000";
        QTest::newRow("beyond the pad clamps") << false << 1.7 << -3.0 << "#FFFFFF";
        QTest::newRow("bar left: white") << true << 0.0 << 0.0 << "#FFFFFF";
        QTest::newRow("bar right: black") << true << 1.0 << 0.0 << "#000000";
        QTest::newRow("bar beyond clamps") << true << -2.0 << 0.0 << "#FFFFFF";
    }

    void spectrumPadsPickColours()
    {
        QFETCH(bool, bar);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QString, hex);
        QCOMPARE(hexOf(bar ? Spectrum::_grayAt(x) : Spectrum::_spectrumAt(x, y)), hex);
    }

    // With a width of 300, blue's hue of 240° lands at 300 × 240 / 360 = 200, and its lightness of
    // one half puts it halfway down the pad. Greys have no hue to place them, so they go to the
    // bar: 128 is near the middle of 0..255, hence x close to 150.
    void markerSitsOnThePadOrTheGreyBar()
    {
        // Saturated colours sit on the hue pad by hue and lightness.
        const QPointF blue = Spectrum::markerCentre(QColor(0, 0, 255), 300);
        QVERIFY(qAbs(blue.x() - 200) < 1 && qAbs(blue.y() - 80) < 1);
        // Greys sit in the middle of the grey bar.
        const QPointF grey = Spectrum::markerCentre(QColor(128, 128, 128), 300);
        QVERIFY(qAbs(grey.x() - 150) < 2);
        QCOMPARE(grey.y(), 180.0);
        QCOMPARE(Spectrum::markerCentre(Qt::white, 300), QPointF(0, 180));
    }

    void dragOnTheSpectrumPicksUnderThePointer()
    {
        QWidget host;
        host.resize(360, 220);
        QColor picked;
        // The callback writes to picked, which is declared first so that it outlives the spectrum.
        // The host also comes first, so the child is destroyed before its parent could delete it.
        Spectrum spectrum(Qt::red, [&picked](const QColor &color) { picked = color; }, &host);
        spectrum.setGeometry(0, 0, 360, Spectrum::padHeight + Spectrum::gap + Spectrum::barHeight);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::mousePress(&spectrum, Qt::LeftButton, {}, QPoint(120, 80));
        QCOMPARE(hexOf(picked), QStringLiteral("#00FF00"));
        QTest::mouseMove(&spectrum, QPoint(900, 80)); // dragged past the right edge
        QCOMPARE(hexOf(picked), QStringLiteral("#FF0000"));
        QTest::mouseRelease(&spectrum, Qt::LeftButton, {}, QPoint(900, 80));
        // Starting on the grey bar keeps picking greys even when the pointer strays upwards.
        QTest::mousePress(&spectrum, Qt::LeftButton, {}, QPoint(0, 180));
        QCOMPARE(hexOf(picked), QStringLiteral("#FFFFFF"));
        // On the pad this point would be a pale red; black shows that the part pressed first keeps
        // the drag.
        QTest::mouseMove(&spectrum, QPoint(360, 20));
        QCOMPARE(hexOf(picked), QStringLiteral("#000000"));
        QTest::mouseRelease(&spectrum, Qt::LeftButton, {}, QPoint(360, 20));
    }

    // A code is the bubble colour, optionally followed by a slash and a text colour. A pick
    // replaces the half being edited and carries the other half over.
    void picksReportCodesPerMode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("textMode");
        QTest::addColumn<QString>("reported");
        const QColor green(0, 255, 0);
        QTest::newRow("bubble alone stays derived") << "#2F6BD8" << false << "#00FF00";
        QTest::newRow("explicit text colour survives") << "#2F6BD8/#111111" << false << "#00FF00/#111111";
        QTest::newRow("palette name becomes hex") << "pink" << false << "#00FF00";
        QTest::newRow("text mode adds a text colour") << "#2F6BD8" << true << "#2F6BD8/#00FF00";
        QTest::newRow("text mode replaces it") << "#2F6BD8/#111111" << true << "#2F6BD8/#00FF00";
    }

    void picksReportCodesPerMode()
    {
        QFETCH(QString, code);
        QFETCH(bool, textMode);
        QFETCH(QString, reported);
        QString got;
        BubbleColorPicker picker(code, [&got](const QString &next) { got = next; });
        picker.setEditingText(textMode);
        picker._pick(QColor(0, 255, 0));
        QCOMPARE(got, reported);
        // The picker only shows what its owner passes back.
        QCOMPARE(picker.code(), code);
    }

    // An automatic text colour is stored as the absence of the second half, so the button works by
    // reporting the code without it. It is enabled while there is a text colour to remove.
    void autoTextColourButton()
    {
        QString code = QStringLiteral("#2F6BD8");
        BubbleColorPicker picker(code, [&](const QString &next) { code = next; });
        picker.setEditingText(true);
        QPushButton *autoText = picker.autoButton();
        QVERIFY(autoText->isVisible() || !picker.isVisible());
        QCOMPARE(autoText->text(), QStringLiteral("지금 글자 색은 자동입니다"));
        QVERIFY(!autoText->isEnabled());

        picker._pick(QColor(0x11, 0x22, 0x33));
        QCOMPARE(code, QStringLiteral("#2F6BD8/#112233"));
        picker.setCode(code);
        QCOMPARE(autoText->text(), QStringLiteral("글자 색 자동으로 (흰색, 아주 밝은 바탕만 검정)"));
        QVERIFY(autoText->isEnabled());
        QTest::mouseClick(autoText, Qt::LeftButton);
        QCOMPARE(code, QStringLiteral("#2F6BD8"));
        picker.setCode(code);
        QVERIFY(!autoText->isEnabled());
        // The spectrum marks the colour being edited.
        QCOMPARE(picker.spectrum()->marked(), autoTextColor(QColor(0x2F, 0x6B, 0xD8)));
        picker.setEditingText(false);
        QCOMPARE(picker.spectrum()->marked(), QColor(0x2F, 0x6B, 0xD8));
    }

    void swatchesPickThePaletteInOrder()
    {
        QString code = QStringLiteral("#123456");
        BubbleColorPicker picker(code, [&](const QString &next) { code = next; });
        QList<QAbstractButton *> swatches;
        // The accessible name prefix leaves out the picker's other buttons. findChildren returns
        // siblings in child order, which makes the comparison at the end a check of order as well.
        for (QAbstractButton *button : picker.findChildren<QAbstractButton *>())
            if (button->accessibleName().startsWith(QStringLiteral("말풍선 색 #")))
                swatches << button;
        QCOMPARE(swatches.size(), 5);
        QStringList picked;
        for (QAbstractButton *swatch : swatches) {
            // The code is not handed back between clicks, so each swatch is applied to the
            // starting #123456, which has no text colour to carry over.
            swatch->click();
            picked << code;
        }
        QCOMPARE(picked, (QStringList{"#2E9A5A", "#2F6BD8", "#F2A72E", "#D9508C", "#8250D6"}));
    }
};

QTEST_MAIN(ColorPickerTest)
#include "ColorPickerTest.moc"
