#include "shell/RootView.h"
#include "platform/core/PreferenceSchema.h"

#include "platform/core/ErrorGuard.h"
#include "platform/core/Services.h"
#include "platform/core/TerminationSignals.h"
#include "shell/AppTheme.h"
#include "shell/HomeScreen.h"
#include "shell/SplashScreen.h"
#include "platform/core/AppFonts.h"

#include <QApplication>
#include <QStackedLayout>

RootView::RootView(QWidget* parent) : QWidget(parent), _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("RootView"));
    _stack->setContentsMargins(0, 0, 0, 0);
    if (window())
        window()->setWindowTitle(QStringLiteral("Tessaly"));

    applyFontFamily(appFontFamilyNotifier().value());
    connect(&appFontFamilyNotifier(), &AppFontFamilyNotifier::valueChanged, this, &RootView::applyFontFamily);

    _splash = new SplashScreen(this);
    connect(_splash, &SplashScreen::finished, this, &RootView::showHome);
    push(_splash);
    // Told to end during the splash: nothing to keep yet, the window goes.
    connect(&TerminationSignals::instance(), &TerminationSignals::terminationRequested, this, [this] {
        if (!_home && window())
            window()->close();
    });

    startGuarded(loadAppFont());
}

RootView::~RootView() = default;

SplashScreen* RootView::splash() const
{
    return _splash.data();
}

RootView* RootView::of(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* app = qobject_cast<RootView*>(w))
            return app;
    return nullptr;
}

void RootView::applyFontFamily(const QString& family)
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        AppTheme::apply(*app, family);
}

QCoro::Task<void> RootView::loadAppFont()
{
    QPointer<RootView> self(this);
    const PreferenceValues prefs = storedPreferences();
    const QString family = resolveSavedAppFontFamily(prefs.storedText(PreferenceKey::AppFontFamily));
    const std::optional<QString> customPath = prefs.storedText(PreferenceKey::CustomFontPath);
    if (family == fontCustom)
        co_await loadCustomFontFromPath(customPath);
    if (!self)
        co_return;
    appFontFamilyNotifier().setValue(family);
}

void RootView::showHome()
{
    if (!_splash || _stack->currentWidget() != _splash)
        return;
    // The splash is replaced, not covered: nothing leads back to it.
    auto* home = new HomeScreen(this);
    _home = home;
    _stack->insertWidget(_stack->indexOf(_splash), home);
    _stack->setCurrentWidget(home);
    _stack->removeWidget(_splash);
    _splash->deleteLater();
    emit homeShown();
}

void RootView::push(QWidget* page)
{
    page->setParent(this);
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
}

void RootView::pop()
{
    if (_stack->count() <= 1)
        return;
    QWidget* top = _stack->widget(_stack->count() - 1);
    _stack->removeWidget(top);
    _stack->setCurrentIndex(_stack->count() - 1);
    top->hide();
    top->deleteLater();
}

QWidget* RootView::currentPage() const
{
    return _stack->currentWidget();
}

int RootView::depth() const
{
    return _stack->count();
}
