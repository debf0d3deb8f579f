/*
 * Shows a caught exception as a toast, worded by the service layer.
 */
#include "ErrorText.h"

#include "service/ErrorText.h"
#include "ui/kit/Toast.h"

namespace quillo::ui {

Toast *toastError(QWidget *context, std::exception_ptr error)
{
    return toast(context, service::errorText(error));
}

} // namespace quillo::ui
