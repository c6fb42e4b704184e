#include "MetadataInspector.h"

#include <QFileInfo>

MetadataInspector::MetadataInspector(QWidget* parent, const QString& name)
    : QWidget(parent)
{
    setObjectName(name);
}

MetadataInspector::~MetadataInspector() = default;

void MetadataInspector::Clear()
{
    m_metadata.clear();
    m_assetPath.clear();
}

bool MetadataInspector::LoadTemplate(const QString& file)
{
    if (!QFileInfo(file).isFile())
        return false;
    m_templateFile = file;
    return true;
}

void MetadataInspector::ClearMetadata()
{
    m_metadata.clear();
}

void MetadataInspector::AddMetadata(XMP_Metadata* metadata)
{
    if (metadata)
        m_metadata.append(metadata);
}

void MetadataInspector::LoadProperties(bool bEditable)
{
    m_bEditable = bEditable;
}
