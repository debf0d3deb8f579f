#pragma once

#include <QString>

namespace quillo::desktop {

// The argument a start at login passes: the window stays in the tray.
inline const QString kHiddenArgument = QStringLiteral("--hidden");

// Starting Quillo when the user logs in: an XDG autostart entry on Linux, the per-user Run key on
// Windows. The entry itself is the setting, so that removing it by hand turns the switch off.
class Autostart {
public:
    // $XDG_CONFIG_HOME/autostart/app.quillo.Quillo.desktop (~/.config when the variable is unset).
    static QString entryPath();
    static bool isEnabled();
    // Writes or removes the entry for `program` (this executable by default). False when the
    // file or key cannot be written.
    static bool setEnabled(bool on, const QString &program = {});
    // The command line of the entry: the program, quoted for a desktop entry, and --hidden.
    static QString execLine(const QString &program);
};

} // namespace quillo::desktop
