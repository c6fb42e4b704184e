#pragma once
#include "OSType.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

// Runs a program to its end; false (with its error output logged) when it fails.
bool runTool(const QString& program, const QStringList& arguments);
// ffmpeg quietly, overwriting, with bit-exact output, writing `output`.
bool ffmpeg(const QStringList& arguments, const QString& output);
// A shell script, for arguments that must carry bytes that are not UTF-8.
bool shell(const QString& script);

class ImageSource;
class MovieProbe;
// Opens a fixture the test made and hands over its descriptor, as the program hands over what
// its checked door opened; MediaError::FileNotFound when it cannot be opened.
short openFixture(ImageSource& source, const QString& path);
short openFixture(MovieProbe& probe, const QString& path);

QByteArray readBytes(const QString& path);
bool writeBytes(const QString& path, const QByteArray& bytes);
// Offset of the first atom of the type (its size field), or -1.
qsizetype findAtom(const QByteArray& file, const char* type);

// The code of four Latin-1 characters: fourCC("\xA9nam").
OSType fourCC(const QByteArray& latin1);

// Whether the pixel is within `tolerance` of `expected` in every channel (compressed pictures).
bool near(QColor actual, QColor expected, int tolerance = 40);
// A picture of two halves, left and right.
QImage halves(int width, int height, QColor left, QColor right);
