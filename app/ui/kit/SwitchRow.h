#pragma once

#include <QAbstractButton>
#include <QString>

namespace quillo::ui {

// A list entry with a title, an optional second line and an on/off switch at the right; a tap
// anywhere on the row flips it. Checkable: `toggled` reports the new state.
class SwitchRow : public QAbstractButton {
    Q_OBJECT

public:
    SwitchRow(const QString &title, const QString &subtitle = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {160, 52}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int _textHeight(int width, int *titleHeight = nullptr) const;

    QString _subtitle;
};

} // namespace quillo::ui
