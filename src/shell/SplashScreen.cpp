#include "shell/SplashScreen.h"

#include "shell/AppTheme.h"
#include "shell/RainbowLiveText.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

CircularProgress::CircularProgress(QColor color, QWidget* parent) : QWidget(parent), _color(color)
{
    setFixedSize(sizeHint());
}

void CircularProgress::showEvent(QShowEvent*)
{
    if (!_timer)
        _timer = startTimer(16);
}

void CircularProgress::hideEvent(QHideEvent*)
{
    if (_timer)
        killTimer(_timer);
    _timer = 0;
}

void CircularProgress::timerEvent(QTimerEvent*)
{
    _step = (_step + 1) % 3600;
    update();
}

void CircularProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 4;
    const QRectF r = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // The arc grows and shrinks while the whole turns.
    const double phase = (_step % 90) / 90.0;
    const double sweep = 30 + 240 * (phase < 0.5 ? phase * 2 : (1 - phase) * 2);
    const double start = -(_step * 6.0);
    p.setPen(QPen(_color, stroke, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, int(start * 16), int(-sweep * 16));
}

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent), _title(new RainbowLiveText(QStringLiteral("TESSALY"), 40, this)), _delay(new QTimer(this))
{
    setObjectName(QStringLiteral("SplashScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::background);
    setPalette(pal);

    auto* tagline = new QLabel(QStringLiteral("NORVIK"), this);
    tagline->setObjectName(QStringLiteral("splashTagline"));
    QFont f;
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    tagline->setFont(f);
    QPalette tp = tagline->palette();
    tp.setColor(QPalette::WindowText, AppTheme::blueAccent);
    tagline->setPalette(tp);

    auto* spinner = new CircularProgress(AppTheme::blueAccent, this);

    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(_title, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(tagline, 0, Qt::AlignHCenter);
    column->addSpacing(30);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);

    _delay->setSingleShot(true);
    _delay->setInterval(durationMs);
    connect(_delay, &QTimer::timeout, this, &SplashScreen::finished);
    _delay->start();
}
