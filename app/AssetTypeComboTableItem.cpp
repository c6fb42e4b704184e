/*
 * Ties each shown label to a type code by position: entry i of the box stands for m_types[i], so
 * both lists must keep the same order.
 */
#include "AssetTypeComboTableItem.h"

AssetTypeComboTableItem::AssetTypeComboTableItem(QWidget* parent, const QStringList& labels, const QStringList& types)
    : QComboBox(parent)
    , m_types(types)
{
    setEditable(false);
    addItems(labels);
}

QString AssetTypeComboTableItem::currentType() const
{
    const int i = currentIndex();
    return i >= 0 && i < m_types.size() ? m_types.at(i) : QString();
}

void AssetTypeComboTableItem::setCurrentType(const QString& type)
{
    const int i = m_types.indexOf(type);
    if (i >= 0)
        setCurrentIndex(i);
}
