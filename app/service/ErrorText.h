#pragma once

#include <QString>

#include <exception>

namespace quillo::service {

// The one way a screen turns a failure into the text it shows: the Korean message, and with the
// developer switch "dev_detail" on, the technical detail under it. Never fails.
QString errorText(const std::exception_ptr &error);
QString errorText(const std::exception &error);

} // namespace quillo::service
