#pragma once
// "RECENT PROJECTS": a sheet rising from the bottom of the window over a dark
// barrier, listing the history records (two files of the same name show
// their folders). Clicking a record reopens it; the red button deletes it at
// once. A click on the barrier or Escape closes.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "document/core/DocumentParts.h"

class QListWidget;
class QListWidgetItem;

class HistorySheet : public QWidget {
    Q_OBJECT
public:
    // Opens the sheet over the top-level window of `anchor`.
    static HistorySheet* showHistorySheet(QWidget* anchor, const DocumentParts& parts);

    QListWidget* list() const { return _list; }
    // The same as clicking row i / its delete button.
    void openEntry(int i);
    void deleteEntry(int i);

    static constexpr double heightFactor = 0.72;

    static QString unreadableMessage(const QString& name)
    {
        return QStringLiteral("%1 could not be read from the history.").arg(name);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    HistorySheet(QWidget* window, const DocumentParts& parts);
    void rebuildRows();
    void placePanel();
    QWidget* rowFor(const RecentDocument& entry, QListWidgetItem* item);
    // Reads the record off the UI thread, then opens it in the document.
    static QCoro::Task<void> reopen(DocumentParts parts, RecentDocument entry);

    DocumentParts _parts;
    QWidget* _panel = nullptr;
    QListWidget* _list = nullptr;
    QStringList _keys;  // the record of each row
};
