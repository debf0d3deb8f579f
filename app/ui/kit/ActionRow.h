#pragma once

#include "ui/kit/Icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <optional>

namespace quillo::ui {

// A list entry that acts when tapped: an icon, a title, an optional second line and, at the
// right, a chevron or a short muted value. Its accessible name reads all of them, as shown.
class ActionRow : public QAbstractButton {
    Q_OBJECT

public:
    ActionRow(std::optional<Icon> icon, const QString &title, QWidget *parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    QString subtitle() const { return _subtitle; }
    // A muted text at the right in place of the chevron.
    void setValue(const QString &value);
    void setChevron(bool shown);
    // Icon and title in this colour (the dangerous entries use the error colour).
    void setTint(std::optional<QColor> color);
    // Left indent of the whole row.
    void setIndent(int indent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void _sync();
    QFont _titleFont() const;
    QFont _subFont() const;
    int _textLeft() const;
    int _textRight(int width) const;

    std::optional<Icon> _icon;
    QString _subtitle;
    QString _value;
    bool _chevron = true;
    std::optional<QColor> _tint;
    int _indent = 0;
    bool _hover = false;
};

// A gold, bold group heading with 22 units above it.
class GroupHeading : public QWidget {
    Q_OBJECT

public:
    explicit GroupHeading(const QString &text, QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);
};

// A thin divider line with `space` units of height in all.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(int space = 16, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quillo::ui
