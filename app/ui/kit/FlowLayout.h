/*
 * Declares a layout whose height depends on its width: Qt asks heightForWidth for the height, then
 * setGeometry places the items, both through _arrange.
 */
#pragma once

#include <QLayout>
#include <QList>

namespace quillo::ui {

// Lays its items out in rows that wrap at the available width, optionally centred per row.
class FlowLayout : public QLayout {
public:
    FlowLayout(int hSpacing, int vSpacing, bool centred = false, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    // Gives null past the end, as Qt expects when it walks through a layout.
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    // Only the room for a single item; the real height comes from heightForWidth.
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect &rect) override;

private:
    // Returns the height used, margins included; moves items only if apply is set.
    int _arrange(const QRect &rect, bool apply) const;

    // Owned here and deleted in the destructor.
    QList<QLayoutItem *> _items;
    int _h;
    int _v;
    bool _centred;
};

} // namespace quillo::ui
