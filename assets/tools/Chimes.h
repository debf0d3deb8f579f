#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillo::assetgen {

// The alert sounds are synthesised rather than recorded: a few decaying sine partials each.
// Returns mono 16-bit PCM at 44.1 kHz as a complete WAV file, or an empty array for an
// unknown recipe name.
QByteArray chimeWav(const QString &recipe);
QStringList chimeRecipes();

} // namespace quillo::assetgen
