#pragma once

#include <exception>

class QWidget;

namespace quillo::ui {

class Toast;

// A failure as a 4-second toast.
Toast *toastError(QWidget *context, std::exception_ptr error);

} // namespace quillo::ui
