#pragma once
#include <QApplication>

// The application object: QApplication with the meta-object machinery and nothing else.
class QApplicationX : public QApplication
{
    Q_OBJECT
public:
    QApplicationX(int& argc, char** argv);
    ~QApplicationX() override;
};
