#pragma once
// The single window: hosts the application view, keeps its frame (restored
// from the last run when there is one) and hands dropped files to the
// open-file channel.

#include <QMainWindow>

#include <memory>

class SettingsPreferences;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void bringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void awakeFromDescription();

    // window-state.ini: written like the preferences, private and whole.
    std::unique_ptr<SettingsPreferences> m_windowState;
};
