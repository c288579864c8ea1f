#include "main/AppMain.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tessaly"));
    tessalyAppMain(&window);
    window.show();
    return app.exec();
}
