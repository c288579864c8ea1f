#include "main/AppMain.h"

#include <QWidget>

void tessalyAppMain(QWidget* hostWindow)
{
    Q_UNUSED(hostWindow);
}
