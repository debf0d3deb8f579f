#include "PersonListModel.h"

#include "ui/kit/StatusIcons.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/Views.h"

namespace quillo::ui {

PersonListModel::PersonListModel(QList<service::Person> people, Second second, bool checkable, QObject *parent)
    : QAbstractListModel(parent)
    , _people(std::move(people))
    , _second(second)
    , _checkable(checkable)
{
}

int PersonListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_people.size());
}

Qt::ItemFlags PersonListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (_checkable ? Qt::ItemIsUserCheckable : Qt::NoItemFlags);
}

QVariant PersonListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _people.size())
        return {};
    const service::Person &person = _people.at(index.row());
    const QString second = _second == Second::userId ? idText(person.username)
                                                     : statusLineText(statusOf(person), idText(person.username));
    switch (role) {
    case Qt::DisplayRole:
        return person.name;
    case PersonRole:
        return QVariant::fromValue(person);
    case SecondLineRole:
        return second;
    case Qt::CheckStateRole:
        if (!_checkable)
            return {};
        return _checked.contains(person.id) ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleTextRole:
        if (_checkable) {
            return QStringLiteral("%1, %2, %3")
                .arg(person.name, second,
                     _checked.contains(person.id) ? QStringLiteral("선택됨") : QStringLiteral("선택 안 됨"));
        }
        return QStringLiteral("%1, %2").arg(person.name, second);
    default:
        return {};
    }
}

void PersonListModel::toggle(int row)
{
    if (!_checkable || row < 0 || row >= _people.size())
        return;
    const QString id = _people.at(row).id;
    if (!_checked.remove(id))
        _checked.insert(id);
    emit dataChanged(index(row), index(row));
    emit checkedChanged();
}

QStringList PersonListModel::checkedIds() const
{
    QStringList ids;
    for (const service::Person &person : _people) {
        if (_checked.contains(person.id))
            ids.append(person.id);
    }
    return ids;
}

} // namespace quillo::ui
