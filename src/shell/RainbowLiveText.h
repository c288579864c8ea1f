#pragma once
// Animated title text: white bold glyphs masked by a rainbow gradient that
// turns about the text's centre, one sweep every 4 seconds. Each instance runs
// its own cycle. So that an idle window stays quiet, the gradient comes to rest
// after a few sweeps (and while the window is minimised) and turns again when
// the pointer comes over the text.

#include <QImage>
#include <QLinearGradient>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

class RainbowLiveText : public QWidget {
    Q_OBJECT
public:
    RainbowLiveText(const QString& text, double fontSize, QWidget* parent = nullptr);
    ~RainbowLiveText() override;

    const QString text;
    const double fontSize;

    // The animation value in [0, 1) (0 before the text is first shown).
    double value() const;
    // Shows the text at a fixed animation value (stops the cycle); for pictures and tests.
    void freezeAt(double value);
    bool isAnimating() const;
    // Sweeps made before the gradient rests.
    static constexpr int sweepsBeforeRest = 3;

    // The gradient for text bounds at an animation value: left to right edge,
    // turned about the centre by value x 6.28 radians.
    static QLinearGradient gradientFor(const QRectF& bounds, double value);
    static const QList<QColor>& colors();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFont textFont() const;
    QRectF textBounds() const;

    void startSweeps(int count);

    QVariantAnimation* _animation = nullptr;  // created when first shown
    double _frozenValue = -1;
    QImage _layer;                            // reused between paints
    QPointer<QWidget> _watchedWindow;
};
