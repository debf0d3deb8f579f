#pragma once

#include "service/chat/Person.h"

#include <QAbstractListModel>
#include <QSet>

namespace quillo::ui {

// A fixed list of people for choosing: the friends of the "1:1 대화" sheet, or check rows of the
// group creation screen (with `checkable`). The second line is the status line, or the user ID.
class PersonListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Second { status, userId };
    enum Role { PersonRole = Qt::UserRole + 1, SecondLineRole };

    PersonListModel(QList<service::Person> people, Second second, bool checkable, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const service::Person &personAt(int row) const { return _people.at(row); }
    bool checkable() const { return _checkable; }
    void toggle(int row);
    // The checked user ids, in list order.
    QStringList checkedIds() const;

signals:
    void checkedChanged();

private:
    QList<service::Person> _people;
    Second _second;
    bool _checkable;
    QSet<QString> _checked;
};

} // namespace quillo::ui
