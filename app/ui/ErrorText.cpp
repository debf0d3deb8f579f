/*
 * Turns a caught exception into the words a screen shows, through one replaceable function, and
 * can put those words in a toast.
 */
#include "ErrorText.h"

#include "diagnostics/Failures.h"
#include "ui/Toast.h"

namespace quillo::ui {

namespace {

QString localText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const diagnostics::StateError &refusal) {
        return refusal.message();
    } catch (...) {
        return QStringLiteral("문제가 생겼습니다. 잠시 뒤 다시 시도해 주세요");
    }
}

ErrorTextFn &current()
{
    static ErrorTextFn text = localText;
    return text;
}

} // namespace

void setErrorText(ErrorTextFn text)
{
    // An empty function restores localText, because calling an empty std::function would throw.
    current() = text ? std::move(text) : ErrorTextFn(localText);
}

QString screenErrorText(std::exception_ptr error)
{
    return current()(error);
}

Toast *toastError(QWidget *context, std::exception_ptr error)
{
    return toast(context, screenErrorText(error));
}

} // namespace quillo::ui
