/*
 * Edits a bubble colour code with several controls that meet in one path: the spectrum and the
 * swatches call _pick(), which derives a new code from the current one and hands it to the
 * callback. After construction `_code` changes only in setCode(), so a pick takes effect here once
 * the owner passes the code back. _refresh() rebuilds the display from `_code` and the editing
 * mode. A slash in the code means that it carries its own text colour; without one the text colour
 * is automatic.
 */
#include "BubbleColorPicker.h"

#include "ui/kit/BubbleColors.h"
#include "ui/kit/BubbleSample.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/profile/Spectrum.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

// A round palette colour of radius 14; the chosen one wears a gold ring and reads as checked.
class Swatch : public QAbstractButton {
public:
    Swatch(const PaletteColor &color, QWidget *parent)
        : QAbstractButton(parent)
        , _color(color.bubble)
    {
        setFixedSize(36, 36);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("말풍선 색 ") + hexOf(color.bubble));
        setToolTip(hexOf(color.bubble));
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves 36 − 9 = 27 units, a radius of 13.5; half of the 1-unit outline brings
        // it to 14.
        const QRectF dot = QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5);
        // Keyboard focus draws a ring too, in the text colour, but gold wins when the swatch is
        // checked. The ring's radius is 16.5 and its pen 2.5 wide, so it spans 15.25 to 17.75:
        // clear of the dot at 14 and inside the box edge at 18.
        if (isChecked() || hasFocus()) {
            painter.setPen(QPen(isChecked() ? theme::gold : theme::text, 2.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        }
        painter.setPen(QPen(QColor(255, 255, 255, underMouse() ? 160 : 60), 1));
        painter.setBrush(_color);
        painter.drawEllipse(dot);
    }

private:
    QColor _color;
};

} // namespace

BubbleColorPicker::BubbleColorPicker(const QString &code, std::function<void(const QString &)> onChange,
                                     const QString &avatar, QWidget *parent)
    : QWidget(parent)
    , _code(code)
    , _onChange(std::move(onChange))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *previewRow = new QHBoxLayout;
    previewRow->setSpacing(8);
    _avatar = new CharacterAvatar(avatar, 32, false, std::nullopt, this);
    previewRow->addWidget(_avatar, 0, Qt::AlignVCenter);
    const BubbleColor start = bubbleOf(code);
    _preview = new BubbleSample(QStringLiteral("안녕! 내 말풍선은 이렇게 보여요"), start.bubble, start.text, 14, this);
    previewRow->addWidget(_preview, 0, Qt::AlignVCenter);
    previewRow->addStretch(1);
    column->addLayout(previewRow);

    auto *modes = new QHBoxLayout;
    modes->setSpacing(0);
    _bubbleMode = new QPushButton(QStringLiteral("말풍선 색"), this);
    _textMode = new QPushButton(QStringLiteral("글자 색"), this);
    // A button group is exclusive by default, so checking one mode unchecks the other;
    // setEditingText() relies on this and checks just one.
    auto *group = new QButtonGroup(this);
    for (QPushButton *mode : {_bubbleMode, _textMode}) {
        mode->setCheckable(true);
        mode->setAccessibleName(mode->text());
        mode->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(mode);
        modes->addWidget(mode);
    }
    _bubbleMode->setChecked(true);
    // The clicked signal does not fire for setChecked(), so the call to setChecked() inside
    // setEditingText() cannot loop back here.
    connect(_bubbleMode, &QPushButton::clicked, this, [this] { setEditingText(false); });
    connect(_textMode, &QPushButton::clicked, this, [this] { setEditingText(true); });
    column->addLayout(modes);

    _spectrum = new Spectrum(bubbleOf(code).bubble, [this](const QColor &color) { _pick(color); }, this);
    column->addWidget(_spectrum);

    auto *swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(10);
    _swatches = new QWidget(this);
    auto *swatchLayout = new QHBoxLayout(_swatches);
    swatchLayout->setContentsMargins(0, 0, 0, 0);
    swatchLayout->setSpacing(2);
    for (const QString &name : {QStringLiteral("green"), QStringLiteral("blue"), QStringLiteral("orange"),
                                QStringLiteral("pink"), QStringLiteral("purple")}) {
        // The result is dereferenced directly, so each name listed above must exist in
        // bubblePalette().
        const auto found = std::find_if(bubblePalette().begin(), bubblePalette().end(),
                                        [&](const PaletteColor &entry) { return entry.name == name; });
        auto *swatch = new Swatch(*found, _swatches);
        const QColor color = found->bubble;
        connect(swatch, &QAbstractButton::clicked, this, [this, color] {
            _pick(color);
            // A click toggles the swatch's own check mark. Clicking the colour already in use
            // would uncheck it, and setCode() returns early for an unchanged code, so the marks
            // are restored from `_code` here.
            _refresh();
        });
        swatchLayout->addWidget(swatch);
    }
    swatchRow->addWidget(_swatches);
    swatchRow->addStretch(1);
    _hex = new QLabel(this);
    _hex->setTextFormat(Qt::PlainText);
    setUnitFont(_hex, 14, QFont::DemiBold);
    _hex->setTextInteractionFlags(Qt::TextSelectableByMouse);
    swatchRow->addWidget(_hex);
    column->addLayout(swatchRow);

    _auto = new QPushButton(this);
    _auto->setIcon(iconOf(Icon::magicWand, theme::gold, 18));
    setButtonKind(_auto, ButtonKind::text);
    connect(_auto, &QPushButton::clicked, this, [this] {
        // Sending the bubble colour alone drops the part after the slash, which makes the text
        // colour automatic again. A code without a slash has nothing to drop and reports nothing.
        if (_code.contains(QLatin1Char('/')) && _onChange)
            _onChange(hexOf(bubbleOf(_code).bubble));
    });
    column->addWidget(_auto, 0, Qt::AlignLeft);

    _refresh();
}

void BubbleColorPicker::setCode(const QString &code)
{
    // An owner may hand back the code it already gave without causing a redraw.
    if (code == _code)
        return;
    _code = code;
    _refresh();
}

void BubbleColorPicker::setAvatar(const QString &avatar)
{
    _avatar->setCode(avatar);
}

void BubbleColorPicker::setEditingText(bool text)
{
    // The mode and the checked button must both be set before _refresh(), which reads the two
    // separately. Calls from code, not just clicks, also move the check mark this way.
    _editingText = text;
    (_editingText ? _textMode : _bubbleMode)->setChecked(true);
    _refresh();
}

void BubbleColorPicker::_pick(const QColor &color)
{
    // From a code with bubble B and text T, a bubble pick X gives X with T; from B alone it gives
    // X alone, so automatic text stays automatic. A text pick Y gives B with Y in both cases,
    // which makes the text colour explicit.
    const BubbleColor current = bubbleOf(_code);
    QString next;
    if (_editingText)
        next = bubbleCode(current.bubble, color);
    else if (_code.contains(QLatin1Char('/')))
        next = bubbleCode(color, current.text);
    else
        next = bubbleCode(color);
    if (_onChange)
        _onChange(next);
}

void BubbleColorPicker::_refresh()
{
    const BubbleColor colors = bubbleOf(_code);
    _preview->setColors(colors.bubble, colors.text);
    for (QPushButton *mode : {_bubbleMode, _textMode})
        setButtonKind(mode, mode->isChecked() ? ButtonKind::filled : ButtonKind::outlined);
    const QColor edited = _editingText ? colors.text : colors.bubble;
    _spectrum->setMarked(edited);
    // The swatches set bubble colours, so they are hidden while the text colour is edited.
    _swatches->setVisible(!_editingText);
    // Swatch has no Q_OBJECT, so the search matches by QAbstractButton's meta-object: keep other
    // buttons out of `_swatches`. Colours are compared as hex text because QColor's equality also
    // depends on the colour model. A bubble colour outside the five leaves them all unchecked.
    for (auto *swatch : _swatches->findChildren<Swatch *>())
        swatch->setChecked(hexOf(swatch->color()) == hexOf(colors.bubble));
    _hex->setText(hexOf(edited));
    _hex->setAccessibleName(hexOf(edited));
    _auto->setVisible(_editingText);
    const bool explicitText = _code.contains(QLatin1Char('/'));
    _auto->setText(explicitText ? QStringLiteral("글자 색 자동으로 (흰색, 아주 밝은 바탕만 검정)")
                                : QStringLiteral("지금 글자 색은 자동입니다"));
    _auto->setAccessibleName(_auto->text());
    // The button can be pressed only while there is an explicit text colour to remove; otherwise
    // its text just states that the colour is automatic.
    _auto->setEnabled(explicitText);
}

} // namespace quillo::ui
