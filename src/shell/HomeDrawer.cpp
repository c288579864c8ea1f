// The settings drawer: beside the picture on a wide window, under it on a
// narrow one.
#include "shell/HomeScreen.h"
#include "shell/HomeScreenParts.h"

#include <algorithm>

using namespace homescreen;

void HomeScreen::setDrawer(QWidget* drawer)
{
    if (_drawer && _drawer != drawer)
        _drawer->deleteLater();
    _drawer = drawer;
    if (drawer)
        _drawerPanel->layout()->addWidget(drawer);
    else
        closeDrawer();
    refresh();
}

void HomeScreen::openDrawer()
{
    if (!_drawer || _drawerOpen)
        return;
    _drawerOpen = true;
    placeDrawer();
    _drawerPanel->setFocus();
}

void HomeScreen::closeDrawer()
{
    if (!_drawerOpen)
        return;
    _drawerOpen = false;
    placeDrawer();
}

bool HomeScreen::isDrawerOpen() const
{
    return _drawerOpen;
}

bool HomeScreen::isDrawerDocked() const
{
    return _drawerOpen && _drawerPanel->parentWidget() == _body;
}

// A wide window keeps the drawer beside the picture, so a style is seen while
// it changes; a narrow (stacked) one lays it over what lies under the picture.
void HomeScreen::placeDrawer()
{
    auto* body = static_cast<HomeBody*>(_body);
    const bool docks = width() >= drawerWidth + dockedBodyMinWidth;
    if (!_drawerOpen || !docks) {
        if (_drawerPanel->parentWidget() == body) {
            body->dock(nullptr);
            _drawerPanel->setParent(_drawerOverlay);
        }
        _drawerPanel->setMinimumWidth(0);
        _drawerPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    if (!_drawerOpen) {
        _drawerOverlay->hide();
        return;
    }
    if (docks) {
        _drawerOverlay->hide();
        if (_drawerPanel->parentWidget() != body) {
            _drawerPanel->setFixedWidth(drawerWidth);
            body->dock(_drawerPanel);
        }
        return;
    }
    // The picture stays in view and undimmed unless that would leave the
    // drawer too short to use.
    constexpr int shortestDrawer = 240;
    const int pictureBottom = _videoArea && _videoArea->isVisible()
                                  ? _videoArea->mapTo(this, QPoint(0, _videoArea->height())).y()
                                  : 0;
    const int top = std::clamp(pictureBottom, 0, std::max(0, height() - shortestDrawer));
    _drawerOverlay->setGeometry(0, top, width(), height() - top);
    _drawerPanel->setGeometry(0, 0, std::min(drawerWidth, std::max(0, width() - 56)), height() - top);
    _drawerPanel->show();
    _drawerOverlay->show();
    _drawerOverlay->raise();
}
