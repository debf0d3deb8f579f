#pragma once

namespace quillo::assets {

// Registers the packaged pictures and sounds (":/assets/...", ":/sounds/...").
// The resources live in a static library, so a linker may drop their automatic
// registration; call this once before the first resource is read. Repeated calls are harmless.
void init();

} // namespace quillo::assets
