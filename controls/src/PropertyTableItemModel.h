/* The Qt item model through which the table view reads a PropertyTableContent. */
#ifndef VEXAL_PROPERTYTABLEITEMMODEL_H
#define VEXAL_PROPERTYTABLEITEMMODEL_H

#include "PropertyTableContent.h"

#include <QAbstractTableModel>

namespace vexal {

// Lets the table view read the content directly: the model keeps no copy, so counts, texts and
// headers are looked up whenever the view asks. The content sends no signals, so whoever changes
// it must call Reset after rows or columns were added or removed, and Refresh when the shape is
// the same and just texts differ.
class PropertyTableItemModel : public QAbstractTableModel {
public:
    PropertyTableItemModel(const PropertyTableContent* content, QObject* parent)
        : QAbstractTableModel(parent)
        , content_(content)
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A valid parent is a cell, and cells of a flat table have no children.
        return parent.isValid() ? 0 : content_->RowCount();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : content_->ColumnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return QString::fromStdString(content_->Cell(index.row(), index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= content_->ColumnCount())
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromStdString(content_->ColumnAt(section).header);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

    // Makes attached views drop their indexes and ask for the counts again, which dataChanged
    // alone would not do.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    void Refresh()
    {
        // The bottom right index is inclusive: 3 rows and 2 columns report (0, 0) to (2, 1). An
        // empty table has no such cell.
        if (content_->RowCount() > 0 && content_->ColumnCount() > 0)
            emit dataChanged(index(0, 0), index(content_->RowCount() - 1, content_->ColumnCount() - 1));
        emit headerDataChanged(Qt::Horizontal, 0, content_->ColumnCount() - 1);
    }

private:
    // Borrowed, so the content must outlive the model.
    const PropertyTableContent* content_;
};

} // namespace vexal

#endif
