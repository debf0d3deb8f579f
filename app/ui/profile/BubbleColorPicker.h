#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace quillo::ui {

class BubbleSample;
class CharacterAvatar;
class Spectrum;

// Chooses a speech-bubble colour code: a preview, a switch between the bubble and the text
// colour, the spectrum, the palette swatches and the way back to an automatic text colour. It
// keeps no code of its own: every pick goes to `onChange`, and the owner passes the code back.
class BubbleColorPicker : public QWidget {
    Q_OBJECT

public:
    BubbleColorPicker(const QString &code, std::function<void(const QString &)> onChange,
                      const QString &avatar = {}, QWidget *parent = nullptr);

    void setCode(const QString &code);
    QString code() const { return _code; }
    void setAvatar(const QString &avatar);

    // Editing the text colour (true) or the bubble colour (false, the start).
    bool editingText() const { return _editingText; }
    void setEditingText(bool text);

    // Reports the code for `color` in the current mode.
    void _pick(const QColor &color);

    Spectrum *spectrum() const { return _spectrum; }
    QPushButton *autoButton() const { return _auto; }

private:
    void _refresh();

    QString _code;
    std::function<void(const QString &)> _onChange;
    bool _editingText = false;

    CharacterAvatar *_avatar;
    BubbleSample *_preview;
    QPushButton *_bubbleMode;
    QPushButton *_textMode;
    Spectrum *_spectrum;
    QWidget *_swatches;
    QLabel *_hex;
    QPushButton *_auto;
};

} // namespace quillo::ui
