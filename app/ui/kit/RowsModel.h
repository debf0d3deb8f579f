#pragma once

#include <QAbstractListModel>
#include <QList>

#include <utility>

namespace quillo::ui {

// A list model over a list of rows set all at once, for the painted lists of dialogs: a subclass
// says what each role of a row is.
template<typename Row>
class RowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<Row> rows)
    {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
    }
    const Row &rowAt(int row) const { return _rows.at(row); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= _rows.size())
            return {};
        return rowData(_rows.at(index.row()), role);
    }

protected:
    virtual QVariant rowData(const Row &row, int role) const = 0;

private:
    QList<Row> _rows;
};

} // namespace quillo::ui
