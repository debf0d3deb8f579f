#pragma once

#include <QString>

#include <QCoroTask>

class QWidget;

namespace quillo::ui {

// The desktop's stand-in for a phone's share sheet: a dialog with the text and the ways to pass
// it on (copy, or a new e-mail in the user's mail program). Ends when the dialog closes.
QCoro::Task<> shareText(QWidget *context, QString subject, QString text);

// The "mailto:" address that opens a new mail with the subject and the body.
QString mailtoUrl(const QString &subject, const QString &body);

} // namespace quillo::ui
