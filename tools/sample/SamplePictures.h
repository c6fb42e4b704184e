#pragma once
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

struct SampleTaxon;

// Pictures that carry what the picture tile reads from the file itself: an EXIF thumbnail
// in a colour of its own (so a test or a look tells it from the picture), EXIF text tags,
// a JPEG comment and PNG text entries. Also the folder of large photographs for the
// benchmark of big libraries.
class SamplePictures
{
public:
    static constexpr int kPhotographs = 20;
    static constexpr int kPhotoWidth = 4000;  // 12 Mpx
    static constexpr int kPhotoHeight = 3000;
    static constexpr int kPhotographsFromTaxa = 20000;

    // <code>_P04.jpg (EXIF thumbnail, tags and comment) and <code>_P05.png (text entries),
    // both without metadata of their own, so their text entries become their metadata.
    static bool writeTaxonExtras(const SampleTaxon& t, const QString& dir, QString* error);
    // Photographs/photo_NN.jpg below the application folder.
    static bool writePhotographs(const QString& root, QString* error);

    // A JPEG with an APP1 EXIF block (IFD0 ImageDescription and Copyright, IFD1 thumbnail)
    // and a COM comment put in after its start marker.
    static QByteArray jpegWithExif(const QByteArray& jpeg, const QByteArray& thumbnailJpeg,
                                   const QString& description, const QString& copyright, const QString& comment);
    static QImage photograph(int number, QSize size);
};
