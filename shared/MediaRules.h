#pragma once

#include <QtGlobal>

namespace quillo::shared {

// The largest file a message may carry (30 MiB): the client refuses a larger one before anything
// is sent, and it is the service's upload limit unless --file-max-bytes says otherwise.
inline constexpr qint64 kFileMaxBytes = 31457280;

// How many days photos and files are kept unless --media-keep-days says otherwise. A service says
// its own in its room list (`mediaKeepDays`); the client shows this until it has.
inline constexpr int kMediaKeepDays = 5;

} // namespace quillo::shared
