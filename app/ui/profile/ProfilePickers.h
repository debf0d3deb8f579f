#pragma once

namespace quillo::ui {

// Hands the character sheet, the avatar photo flow and the bubble colour picker to the sign-up
// wizard, which lives below the profile screens and cannot include them.
void installSignupPickers();

} // namespace quillo::ui
