#pragma once
// The application's only working screen. Owns the HomeScreenState for the life
// of the application and builds its frame from it.

#include "shell/core/HomeScreenState.h"

#include <QWidget>

class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);
    ~HomeScreen() override;

    HomeScreenState& state() { return *_state; }

private:
    HomeScreenState* _state;
};
