#pragma once
#include <QComboBox>
#include <QStringList>

// The Type cell of the import table: labels shown, asset type codes kept beside them.
class AssetTypeComboTableItem : public QComboBox
{
    Q_OBJECT
public:
    enum { RTTI = 1100 };
    AssetTypeComboTableItem(QWidget* parent, const QStringList& labels, const QStringList& types);
    int rtti() const { return RTTI; }
    // The type at the current index, or empty.
    QString currentType() const;
    // Makes the first entry of that type current; leaves the current entry when none is.
    void setCurrentType(const QString& type);

private:
    QStringList m_types;
};
