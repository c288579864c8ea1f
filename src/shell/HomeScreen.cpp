#include "shell/HomeScreen.h"

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent), _state(new HomeScreenState(this)) {}

HomeScreen::~HomeScreen()
{
    _state->setMounted(false);
}
