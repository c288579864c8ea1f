#include "shell/MyApp.h"

#include "platform/core/ErrorGuard.h"
#include "platform/core/Services.h"
#include "shell/AppTheme.h"
#include "shell/HomeScreen.h"
#include "shell/SplashScreen.h"
#include "platform/core/AppFonts.h"

#include <QApplication>
#include <QStackedLayout>

MyApp::MyApp(QWidget* parent) : QWidget(parent), _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("MyApp"));
    _stack->setContentsMargins(0, 0, 0, 0);
    if (window())
        window()->setWindowTitle(QStringLiteral("Tessaly"));

    applyFontFamily(_appFontFamilyNotifier().value());
    connect(&_appFontFamilyNotifier(), &AppFontFamilyNotifier::valueChanged, this, &MyApp::applyFontFamily);

    _splash = new SplashScreen(this);
    connect(_splash, &SplashScreen::finished, this, &MyApp::showHome);
    push(_splash);

    startGuarded(_loadAppFont());
}

MyApp::~MyApp() = default;

SplashScreen* MyApp::splash() const
{
    return _splash.data();
}

MyApp* MyApp::of(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* app = qobject_cast<MyApp*>(w))
            return app;
    return nullptr;
}

void MyApp::applyFontFamily(const QString& family)
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        AppTheme::apply(*app, family);
}

QCoro::Task<void> MyApp::_loadAppFont()
{
    QPointer<MyApp> self(this);
    Preferences& prefs = Services::preferences();
    const QString family = _resolveSavedAppFontFamily(prefs.getString(QStringLiteral("app_font_family")));
    const std::optional<QString> customPath = prefs.getString(QStringLiteral("custom_font_path"));
    if (family == fontCustom)
        co_await _loadCustomFontFromPath(customPath);
    if (!self)
        co_return;
    _appFontFamilyNotifier().setValue(family);
}

void MyApp::showHome()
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

void MyApp::push(QWidget* page)
{
    page->setParent(this);
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
}

void MyApp::pop()
{
    if (_stack->count() <= 1)
        return;
    QWidget* top = _stack->widget(_stack->count() - 1);
    _stack->removeWidget(top);
    _stack->setCurrentIndex(_stack->count() - 1);
    top->hide();
    top->deleteLater();
}

QWidget* MyApp::currentPage() const
{
    return _stack->currentWidget();
}

int MyApp::depth() const
{
    return _stack->count();
}
