/*
 * Builds a labelled line edit and enforces a length limit in grapheme clusters, which QLineEdit
 * itself cannot count. Typing passes through the textEdited handler, which counts the text and
 * cuts it when it is too long. The counting and cutting helpers walk the same kind of boundaries,
 * so they agree on what one character is.
 */
#include "TextField.h"

#include "ui/kit/Theme.h"

#include <QAction>
#include <QLabel>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace quillo::ui {

TextField::TextField(const QString &label, const QString &help, QWidget *parent)
    : QWidget(parent)
    , _input(new QLineEdit(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *title = new QLabel(label, this);
    title->setTextFormat(Qt::PlainText);
    setUnitFont(title, 13, QFont::DemiBold);
    title->setBuddy(_input);
    column->addWidget(title);
    setUnitFont(_input, 15);
    _input->setAccessibleName(label);
    column->addWidget(_input);
    if (!help.isEmpty()) {
        auto *note = new QLabel(help, this);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        setUnitFont(note, 12);
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, theme::muted);
        note->setPalette(palette);
        column->addWidget(note);
        _input->setAccessibleDescription(help);
    }
    // textEdited fires for user edits but not for setText, so the correction below does not call
    // this handler again. `_max` of 0 means no limit.
    connect(_input, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (_max > 0 && characterCount(text) > _max) {
            // Read before setText, which moves the cursor to the end; afterwards it is clamped to
            // the shortened text.
            const int cursor = _input->cursorPosition();
            const QString cut = firstCharacters(text, _max);
            _input->setText(cut);
            _input->setCursorPosition(qMin(cursor, int(cut.size())));
        }
    });
}

void TextField::setSecret(bool secret)
{
    _input->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    // The platform's mask character differs; "•" everywhere.
    _input->setStyleSheet(secret ? QStringLiteral("lineedit-password-character: 8226;") : QString());
}

void TextField::setMaxCharacters(int count)
{
    _max = count;
    // A safety net in code units for pasted text: an emoji takes at most a few.
    _input->setMaxLength(count * 8);
}

int TextField::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and returns -1 past the end, so empty text counts as 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString TextField::firstCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int position = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // The text has fewer than `count` characters, so nothing is cut.
        if (next == -1)
            return text;
        // Boundaries are code unit offsets: an emoji stored as a surrogate pair moves this by 2,
        // and left() never splits it.
        position = int(next);
    }
    return text.left(position);
}

void enableClearButton(QLineEdit *field)
{
    field->setClearButtonEnabled(true);
    // Qt's clear button takes no name of its own: give it one through its action.
    const QString name = QStringLiteral("입력 지우기");
    // The action exists only once the button is enabled, and it is found by Qt's internal object
    // name; if that name finds nothing, the loop does nothing.
    for (QAction *action : field->findChildren<QAction *>(QStringLiteral("_q_qlineeditclearaction"))) {
        action->setText(name);
        action->setToolTip(name);
        for (QObject *shown : action->associatedObjects()) {
            // The action is also attached to the field itself, which must keep its own accessible
            // name.
            if (auto *button = qobject_cast<QWidget *>(shown); button && button != field)
                button->setAccessibleName(name);
        }
    }
}

} // namespace quillo::ui
