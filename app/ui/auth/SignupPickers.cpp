/*
 * Keeps one program-wide set of pickers, which setSignupPickers() replaces whole and
 * signupPickers() returns by const reference.
 */
#include "SignupPickers.h"

namespace quillo::ui {

namespace {

SignupPickers &installed()
{
    static SignupPickers pickers;
    return pickers;
}

} // namespace

void setSignupPickers(SignupPickers pickers)
{
    installed() = std::move(pickers);
}

const SignupPickers &signupPickers()
{
    return installed();
}

} // namespace quillo::ui
