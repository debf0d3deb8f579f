#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace quillo::ui {

class Toast;

// The Korean text a screen shows for a failure. The service's errorText is installed here at
// start-up; until then a local refusal shows its own message and anything else the generic text.
using ErrorTextFn = std::function<QString(std::exception_ptr)>;
void setErrorText(ErrorTextFn text);
QString screenErrorText(std::exception_ptr error);

// A failure as a 4-second toast.
Toast *toastError(QWidget *context, std::exception_ptr error);

} // namespace quillo::ui
