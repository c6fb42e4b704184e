/*
 * Writes a sample library into a temporary folder and works inside it until the fixture ends. An
 * empty m_previousDir marks a library that was not entered, so the destructor then leaves the
 * process state alone.
 */
#include "testutil_SampleLibrary.h"

#include "SampleWriter.h"
#include "VeskUtils.h"

#include <QDir>
#include <QDirIterator>

SampleLibrary::~SampleLibrary()
{
    if (m_previousDir.isEmpty())
        return;
    QDir::setCurrent(m_previousDir);
    VeskUtils::m_appDataPath.clear();
}

bool SampleLibrary::enter(int taxa, int sources, QString* error)
{
    m_path = m_dir.filePath(QStringLiteral("library"));
    SampleWriter writer(m_path, taxa, sources);
    if (!writer.write(error))
        return false;
    // Set only after a successful write; a second enter() would record the library itself here.
    m_previousDir = QDir::currentPath();
    QDir::setCurrent(m_path);
    VeskUtils::m_appDataPath.clear();
    return true;
}

QStringList SampleLibrary::taxaWithPictures() const
{
    const QString source = m_path + QStringLiteral("/Content/Source1");
    QStringList taxa;
    QDirIterator pictures(source, {QStringLiteral("*_P01.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (pictures.hasNext())
        taxa << QDir(source).relativeFilePath(QFileInfo(pictures.next()).path());
    // The iterator promises no order, so sorting makes the result repeatable. A picture at
    // Source1/A/B/x_P01.jpg gives "A/B".
    taxa.sort();
    return taxa;
}
