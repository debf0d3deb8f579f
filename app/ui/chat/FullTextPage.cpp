/*
 * Shows a message's whole text on a page of its own, in a read-only box that allows selecting.
 */
#include "FullTextPage.h"

#include "ui/kit/Theme.h"

#include <QPlainTextEdit>

namespace quillo::ui {

FullTextPage::FullTextPage(const QString &title, const QString &text, QWidget *parent)
    : Page(title, parent)
    , _text(new QPlainTextEdit)
{
    _text->setReadOnly(true);
    _text->setPlainText(text);
    _text->setAccessibleName(QStringLiteral("메시지 전체"));
    _text->setFrameShape(QFrame::NoFrame);
    // Comes after setReadOnly, which picks interaction flags of its own; this adds selecting by
    // keyboard.
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; padding: 12px 20px; background: transparent; }"));
    setUnitFont(_text, 15);
    setBody(_text);
}

} // namespace quillo::ui
