#pragma once
// The root view: applies the theme with the current interface font, shows the
// splash and then the home screen, and is the navigator that pages (the about
// page) are pushed on. Rebuilds the application's font whenever
// appFontFamilyNotifier changes.

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

class QStackedLayout;
class SplashScreen;

class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(QWidget* parent = nullptr);
    ~RootView() override;

    // The RootView a widget is shown in (nullptr when none).
    static RootView* of(QWidget* widget);

    // Navigator: shows a page above the current one; pop() closes the top page
    // (the page is deleted).
    void push(QWidget* page);
    void pop();
    QWidget* currentPage() const;
    int depth() const;

    SplashScreen* splash() const;
    // The home screen once the splash is gone.
    QWidget* home() const { return _home; }

    // Reads the saved font choice and makes it the interface font.
    QCoro::Task<void> loadAppFont();

signals:
    void homeShown();

private:
    void applyFontFamily(const QString& family);
    void showHome();

    QStackedLayout* _stack;
    QPointer<SplashScreen> _splash;
    QPointer<QWidget> _home;
};
