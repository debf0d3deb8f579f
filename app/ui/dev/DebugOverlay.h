#pragma once

#include "diagnostics/Diagnostics.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace quillo::ui {

class DebugColumn;

// Floats the newest diagnostic entries (at most 3, each for 3 seconds) over the content while
// the developer switch "dev_debug" is on. Taps pass through to the content below.
class DebugOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxShown = 3;
    static constexpr int shownMs = 3000;

    explicit DebugOverlay(QWidget *content = nullptr, QWidget *parent = nullptr);

    void setContent(QWidget *content);
    QWidget *content() const { return _content; }

    // The lines shown now, oldest first: "[오류] where · text".
    QStringList shownLines() const;
    QWidget *column() const;

    static QString lineOf(const diagnostics::DiagEntry &entry);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Shown {
        quint64 id;
        diagnostics::DiagEntry entry;
    };

    void _add(const diagnostics::DiagEntry &entry);
    void _remove(quint64 id);
    void _layout();

    QPointer<QWidget> _content;
    DebugColumn *_column;
    QList<Shown> _shown;
    quint64 _next = 0;

    friend class DebugColumn;
};

} // namespace quillo::ui
