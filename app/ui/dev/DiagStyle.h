#pragma once

#include "diagnostics/Diagnostics.h"
#include "ui/kit/Icons.h"

#include <QColor>

namespace quillo::ui {

// How a kind of diagnostic entry looks: error in the error colour, info in gold, debug muted.
struct DiagStyle {
    QColor color;
    Icon icon;
};

DiagStyle diagStyle(diagnostics::DiagKind kind);

} // namespace quillo::ui
