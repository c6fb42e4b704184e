#pragma once
#include <QMainWindow>

class ApplicationWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ApplicationWindow(QWidget* parent = nullptr);
};
