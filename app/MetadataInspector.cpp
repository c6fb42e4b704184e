#include "MetadataInspector.h"

MetadataInspector::MetadataInspector(QWidget* parent, const QString& name)
    : QWidget(parent)
{
    setObjectName(name);
}

MetadataInspector::~MetadataInspector() = default;
