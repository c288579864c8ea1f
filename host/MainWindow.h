#pragma once
// The single window: hosts the application view, keeps its frame (restored
// from the last run when there is one) and hands dropped files to the
// open-file channel.

#include <QMainWindow>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    void bringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void awakeFromDescription();
};
