#pragma once

#include "catalog_rows.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

// The rows of the catalog list for one virtualised view. A new set of rows
// changes the model in place: rows that keep their key are updated
// (dataChanged, and only where they differ), and rows are inserted or
// removed only where the keys differ. It is never reset, so the view keeps
// its scroll position, an open menu and its focus while results, progress
// and the clock move on.
class CatalogRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The catalog page owns its rows")
public:
    enum Role { kindRole = Qt::UserRole + 1, keyRole, headingRole, countRole, cardsRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void show(const QList<CatalogRow> &rows);
    // The card at `column` of the cards row `row` shows `card` now; the row
    // announces a change only when the card differs.
    void replaceCard(qsizetype row, qsizetype column, const QVariantMap &card);
    const QList<CatalogRow> &rows() const { return m_rows; }

private:
    void replaceMiddle(const QList<CatalogRow> &next, qsizetype prefix, qsizetype suffix);
    void updateChanged(const QList<CatalogRow> &next);

    QList<CatalogRow> m_rows;
};

} // namespace tavrin
