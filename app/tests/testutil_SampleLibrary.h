#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A library of the sample writer in a temporary folder, the current directory from enter()
// to the fixture's end; the application data path is forgotten on the way in and out.
class SampleLibrary
{
public:
    SampleLibrary() = default;
    ~SampleLibrary();
    SampleLibrary(const SampleLibrary&) = delete;
    SampleLibrary& operator=(const SampleLibrary&) = delete;

    // Writes a library of that many taxa and sources and enters it (once); on failure error
    // says why and the current directory stays.
    bool enter(int taxa, int sources, QString* error);

    QString path() const { return m_path; }
    // The taxon folders of the first source that hold pictures, relative to it, sorted.
    QStringList taxaWithPictures() const;
    // A path in the temporary folder, beside the library.
    QString beside(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_previousDir;
};
