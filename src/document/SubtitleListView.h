#pragma once
// The cue list of the editor area: a model over the home screen's cue list,
// a delegate that draws each cue as a card, and a list view that turns
// clicks, long presses and keys into editor actions. Rows are measured and
// drawn on demand, so very long documents stay fast.

#include "document/core/SubtitleItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

class HomeScreenState;
class QPropertyAnimation;

class SubtitleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SubtitleListModel(HomeScreenState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The cues as last synchronised (the view always agrees with these).
    const SubtitleItem& cue(int row) const { return _shown.at(row); }
    int activeRow() const { return _shownCurrent; }

    // Brings the model up to date with the state after a redraw: a new list
    // resets it, changed rows are re-measured or repainted, and a change of
    // the active cue repaints the two rows concerned.
    void sync();

private:
    HomeScreenState& _state;
    SubtitleList _shown;   // shares the state's list until the state changes it
    int _shownCurrent = -1;
};

class SubtitleRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SubtitleRowDelegate(HomeScreenState& state, QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    enum class Button { None, Edit, InsertAfter, InsertBeforeFirst };
    // Which of the row's buttons lies under the point (view coordinates).
    Button buttonAt(const QRect& rowRect, int row, const QPoint& pos) const;

    struct Geometry {
        QRect card;
        QRect title;
        QRect text;
        QRect editButton;
        QRect insertAfterButton;
        QRect insertBeforeFirstButton;   // row 0 only
    };
    Geometry geometry(const QRect& rowRect, int row, int textHeight) const;

    QFont titleFont(bool active) const;
    QFont textFont(bool active) const;
    void forgetMeasurements();

private:
    int textWidth() const;
    int lineCount(const QString& text) const;
    int lineBox(const QString& text) const;

    HomeScreenState& _state;
    QPointer<QListView> _view;
    mutable QHash<QString, int> _lineCounts;   // text -> wrapped lines at _measuredWidth
    mutable int _measuredWidth = -1;
};

class SubtitleListView : public QListView {
    Q_OBJECT
public:
    explicit SubtitleListView(QWidget* parent = nullptr);

    void setRowDelegate(SubtitleRowDelegate* delegate) { _rowDelegate = delegate; }
    // Scrolls so that the row's top sits at 30 % of the viewport height,
    // animated over 300 ms with an ease-out curve.
    void scrollRowIntoView(int row);
    static constexpr int longPressMs = 500;

signals:
    void rowTapped(int row);
    void rowLongPressed(int row);
    void editRequested(int row);
    void insertRequested(int position);
    void moveRequested(int delta);      // Up / Down
    void activateRequested();           // Enter

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SubtitleRowDelegate* _rowDelegate = nullptr;
    QTimer _longPress;
    QPoint _pressPos;
    int _pressRow = -1;
    SubtitleRowDelegate::Button _pressButton = SubtitleRowDelegate::Button::None;
    bool _longPressFired = false;
    QPointer<QPropertyAnimation> _scrollAnimation;
};
