#pragma once

#include <QString>

namespace quillo::server {

// Sign-in protection around every password check: it may refuse the attempt before the check
// (a locked account, too many attempts from the address) and learns each outcome. Both may throw
// ApiError. `account` is the user id, or for a name without an account a key made from the name,
// so that such a name is refused exactly like a real account; `source` is the caller's address.
class PasswordGuard
{
public:
    virtual ~PasswordGuard() = default;
    virtual void beforeCheck(const QString &account, const QString &source) = 0;
    virtual void afterCheck(const QString &account, const QString &source, bool passed) = 0;
};

} // namespace quillo::server
