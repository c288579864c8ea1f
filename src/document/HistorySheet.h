#pragma once
// "RECENT PROJECTS": a sheet rising from the bottom of the window over a dark
// barrier, listing the history records. Clicking a record reopens it;
// the red button deletes it at once. A click on the barrier or Escape closes.

#include <QPointer>
#include <QWidget>

#include "shell/core/AppContext.h"
class QListWidget;

class HistorySheet : public QWidget {
    Q_OBJECT
public:
    // Opens the sheet over the top-level window of `anchor`.
    static HistorySheet* showHistorySheet(QWidget* anchor, AppContext& state);

    QListWidget* list() const { return _list; }
    // The same as clicking row i / its delete button.
    void openEntry(int i);
    void deleteEntry(int i);

    static constexpr double heightFactor = 0.72;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    HistorySheet(QWidget* window, AppContext& state);
    void rebuildRows();
    void placePanel();

    QPointer<AppContext> _state;
    QWidget* _panel = nullptr;
    QListWidget* _list = nullptr;
};
