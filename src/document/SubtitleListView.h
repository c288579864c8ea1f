#pragma once
// The cue list of the editor area: a model over the home screen's cue list,
// a delegate that draws each cue as a card, and a list view that turns
// clicks, long presses and keys into editor actions. Rows are measured and
// drawn on demand, so very long documents stay fast.

#include <functional>
#include "document/core/SubtitleDocument.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

#include <vector>

class StyleSettings;
class QPropertyAnimation;

class SubtitleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SubtitleListModel(SubtitleDocument& document, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const SubtitleItem& cue(int row) const { return m_document.cue(row); }
    int activeRow() const { return m_activeRow; }

signals:
    // Rows first..last have new text: their heights must be measured again.
    void rowTextsChanged(int first, int last);
    // Only the look of rows changed (the active row).
    void rowsNeedRepaint(int first, int last);

private:
    SubtitleDocument& m_document;
    int m_activeRow = -1;
    bool m_resetting = false;
};

class SubtitleRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Rows are drawn in the subtitle font of `style`.
    SubtitleRowDelegate(SubtitleDocument& document, const StyleSettings& style, QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    enum class Button { None, Edit, InsertAfter, Delete, InsertBeforeFirst };
    // Which of the row's buttons lies under the point (view coordinates).
    Button buttonAt(const QRect& rowRect, int row, const QPoint& pos) const;

    struct Geometry {
        QRect card;
        QRect title;
        QRect text;
        QRect editButton;
        QRect insertAfterButton;
        QRect deleteButton;
        QRect insertBeforeFirstButton;   // row 0 only
    };
    Geometry geometry(const QRect& rowRect, int row, int textHeight) const;

    const QFont& titleFont(bool active) const;
    const QFont& textFont(bool active) const;
    // Forgets every measured row height (new document, font or width).
    void forgetMeasurements();
    // Rows first..last came or went: the other rows keep their heights.
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    // Forgets the heights of rows first..last.
    void forgetRows(int first, int last);
    // What the title of a row warns of ("overlaps, too short"), empty for
    // nothing; unset, a row warns only of an overlap with a neighbour.
    void setRowWarning(std::function<QString(int row)> warning) { _rowWarning = std::move(warning); }

private:
    void ensureFonts() const;
    int textWidth() const;
    int lineCount(const QString& text) const;
    int lineBox(const QString& text) const;
    int rowHeight(int row, const QString& text) const;

    SubtitleDocument& _document;
    const StyleSettings& _style;
    QPointer<QListView> _view;
    std::function<QString(int row)> _rowWarning;
    mutable std::vector<int> _heights;   // per row, 0 while not measured at _measuredWidth
    mutable int _measuredWidth = -1;
    mutable QString _fontFamily;         // the family the fonts below were made for
    mutable bool _fontsReady = false;
    mutable QFont _titleFonts[2];
    mutable QFont _textFonts[2];
    mutable int _titleHeight = 0;
};

class SubtitleListView : public QListView {
    Q_OBJECT
public:
    explicit SubtitleListView(QWidget* parent = nullptr);

    void setRowDelegate(SubtitleRowDelegate* delegate) { _rowDelegate = delegate; }
    // Scrolls so that the row's top sits at 30 % of the viewport height,
    // animated over 300 ms with an ease-out curve.
    void scrollRowIntoView(int row);
    // Repaints rows first..last where they are on screen.
    void repaintRows(int first, int last);
    static constexpr int longPressMs = 500;

signals:
    void rowTapped(int row);
    void rowLongPressed(int row);
    void editRequested(int row);
    void insertRequested(int position);
    void deleteRequested(int row);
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
