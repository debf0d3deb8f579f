#include "DiagStyle.h"

#include "ui/kit/Theme.h"

namespace quillo::ui {

DiagStyle diagStyle(diagnostics::DiagKind kind)
{
    switch (kind) {
    case diagnostics::DiagKind::error:
        return {theme::error, Icon::errorOutline};
    case diagnostics::DiagKind::info:
        return {theme::gold, Icon::infoOutline};
    case diagnostics::DiagKind::debug:
        break;
    }
    return {theme::muted, Icon::bugReport};
}

} // namespace quillo::ui
