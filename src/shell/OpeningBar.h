#pragma once
// The bar under the body while a subtitle file is read: the file's name, how
// far the read is, and Cancel. Quick reads never show it.

#include <QPointer>
#include <QWidget>

class JobProgress;
class QLabel;
class QProgressBar;
class QTimer;
namespace homescreen {
class ElidedLabel;
}

class OpeningBar : public QWidget {
    Q_OBJECT
public:
    OpeningBar(JobProgress& progress, QWidget* parent = nullptr);

    // How long a read runs before the bar appears.
    static constexpr int showDelayMs = 300;

private:
    void refresh();

    QPointer<JobProgress> m_progress;
    homescreen::ElidedLabel* m_status = nullptr;
    QLabel* m_percent = nullptr;
    QProgressBar* m_bar = nullptr;
    QTimer* m_showTimer = nullptr;
};
