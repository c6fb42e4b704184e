#pragma once
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

struct SampleTaxon;

// Every picture of the sample, drawn here: the user-interface pictures asked
// for by name, the splash and logo, the taxa's pictures and the video frames.
class SampleImages
{
public:
    // File name and PNG bytes of every user-interface picture.
    static QList<QPair<QString, QByteArray>> interfacePictures();

    static QImage splash();
    static QImage logo(int size);

    // The taxon's picture; variant > 0 draws a later data source's revision.
    static QImage taxonPicture(const SampleTaxon& t, QSize size, int variant, bool flat = false);
    static QImage shapePicture(const QString& title, const QString& caption, QSize size, quint32 seed, bool flat = false);
    static QImage videoFrame(int frame, int frames, QSize size);

    static QByteArray encode(const QImage& image, const char* format, int quality = -1);
    // A GIF 89a of the picture on a fixed 125-colour palette. The LZW stream
    // carries every pixel as a literal code and clears the table before it
    // grows past eight bits: larger than a packed GIF, but trivially valid.
    static QByteArray encodeGif(const QImage& image);

    static QColor groupColor(int group);
};
