#pragma once
// The first screen: the animated "TESSALY", the tagline "NORVIK" and a
// spinner. After 3 seconds, if it is still shown, it asks to be replaced by the
// home screen (finished()).

#include <QWidget>

class QTimer;
class RainbowLiveText;

// A circular progress indicator (an arc turning without end).
class CircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgress(QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QColor _color;
    int _timer = 0;
    int _step = 0;
};

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int durationMs = 3000;

    explicit SplashScreen(QWidget* parent = nullptr);

    RainbowLiveText* title() const { return _title; }

signals:
    // The 3 seconds are over; the owner replaces the splash.
    void finished();

private:
    RainbowLiveText* _title;
    QTimer* _delay;
};
