#pragma once

#include <QString>

namespace quillo::server {

// Sign-in protection around every password check of an existing account: it may refuse the
// attempt before the check (a locked account) and learns each outcome. Both may throw ApiError.
class PasswordGuard
{
public:
    virtual ~PasswordGuard() = default;
    virtual void beforeCheck(const QString &userId) = 0;
    virtual void afterCheck(const QString &userId, bool passed) = 0;
};

} // namespace quillo::server
