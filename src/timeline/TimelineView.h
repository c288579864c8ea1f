#pragma once
// The timeline under the picture: the waveform of the video's sound, the
// cues as blocks showing their text, the play head, and marks where a cue
// breaks a timing check. Cues come from a cue list model (CueRoles) and are
// never changed here: a drag shows the new times while it lasts and, on
// release, asks for them with retimeRequested(); the owner applies them.
//
// Mouse: click to seek; drag a block's edge to retime it or its body to move
// it (edges snap to neighbouring cue edges and to the play head; Shift turns
// snapping off; Esc abandons the drag); double-click a block to edit it;
// drag over empty space to select a time span, right-click to insert a cue
// there. Wheel scrolls, Ctrl+wheel zooms around the pointer.

#include "timeline/core/CueChecks.h"
#include "timeline/core/TimelineCues.h"
#include "timeline/core/WaveformPeaks.h"

#include <QHash>
#include <QStaticText>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractItemModel;

class TimelineView : public QWidget {
    Q_OBJECT
public:
    // Which part of the selected cue a drag or a nudge moves.
    enum class CueEdge { Start, End, Whole };
    Q_ENUM(CueEdge)

    struct TimeSpan {
        qint64 startMs = 0;
        qint64 endMs = 0;
    };

    explicit TimelineView(QWidget* parent = nullptr);
    ~TimelineView() override;

    // One row per cue, sorted by start, read through CueRoles.
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return m_cues.model(); }
    const TimelineCues& cues() const { return m_cues; }
    void setPeaks(const WaveformPeaks& peaks);
    const WaveformPeaks& peaks() const { return m_peaks; }
    void setLimits(const CueLimits& limits);
    CueFlags flagsOf(int row) const;
    // What the Burmese check found in the cue's text.
    BurmeseIssues burmeseIssuesOf(int row) const;

    qint64 playhead() const { return m_playheadMs; }
    // While playing, the view turns the page when the play head nears its
    // right edge (until the user scrolls away; seeking resumes following).
    void setPlaying(bool playing);
    bool isPlaying() const { return m_playing; }

    int selectedRow() const { return m_selectedRow; }
    CueEdge selectedEdge() const { return m_selectedEdge; }
    std::optional<TimeSpan> selectedSpan() const { return m_span; }

    // Zoom and scroll: the time at the left edge and the scale.
    double visibleStartMs() const { return m_startMs; }
    double visibleEndMs() const;
    double pixelsPerSecond() const { return m_pixelsPerSecond; }
    void setVisibleStartMs(double ms);
    void setPixelsPerSecond(double pixelsPerSecond);
    // Zooms by factor keeping the time under x in place.
    void zoomAt(double x, double factor);
    // Scrolls just enough (or to centre it when far away) to show the span.
    void ensureVisible(qint64 fromMs, qint64 toMs);
    double xForTime(double ms) const;
    double timeAtX(double x) const;

    static constexpr double kMinPixelsPerSecond = 0.05;
    static constexpr double kMaxPixelsPerSecond = 2000.0;
    // Edges snap within this many pixels.
    static constexpr int kSnapPixels = 6;
    // An edge is taken within this many pixels of it.
    static constexpr int kEdgeGrabPixels = 5;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setPlayhead(qint64 ms);
    void setSelectedRow(int row);
    void selectPreviousCue();
    void selectNextCue();
    // Moves the selected edge (or the whole selected cue) by deltaMs.
    void nudgeSelectedEdge(qint64 deltaMs);

signals:
    void seekRequested(qint64 ms);
    void retimeRequested(int row, qint64 startMs, qint64 endMs);
    void editRequested(int row);
    void insertRequested(qint64 startMs, qint64 endMs);
    void selectedRowChanged(int row);
    void selectedEdgeChanged(TimelineView::CueEdge edge);
    void spanSelected(qint64 startMs, qint64 endMs);
    // Scroll position or zoom changed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    static constexpr int kRulerHeight = 20;
    static constexpr int kFlagStripHeight = 4;
    // A drag never makes a cue shorter than this.
    static constexpr qint64 kShortestCueMs = 20;
    // A cue inserted at a point (no span selected) lasts this long at most.
    static constexpr qint64 kInsertedCueMs = 2000;

    enum class DragMode { None, PendingMove, Move, ResizeStart, ResizeEnd, PendingSpan, Span };
    struct Drag {
        DragMode mode = DragMode::None;
        int row = -1;
        double pressX = 0;
        qint64 pressMs = 0;
        CueTiming original;
        CueTiming live;
    };
    struct Hit {
        int row = -1;
        CueEdge edge = CueEdge::Whole;
    };
    struct Label {
        QStaticText text;
        double width = -1;  // the block width it was elided for
    };

    Hit hitAt(double x, double y) const;
    CueTiming timingOf(int row) const;
    void applyDrag(double x, bool snap);
    qint64 snapped(qint64 ms, bool snap, int exceptRow, qint64* distance = nullptr) const;
    void finishDrag(double x);
    void selectRow(int row, CueEdge edge);
    void updateSpan(qint64 fromMs, qint64 toMs);
    void updateCursor(double x, double y);
    void dropLabels(int first, int last);
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);

    // Painting (TimelineViewPaint.cpp).
    QRectF cueRect(const CueTiming& t) const;
    void paintRuler(QPainter& p, const QRect& area);
    void paintWaveform(QPainter& p, const QRect& area);
    // Blocks first, then the waveform over them, then the texts over both.
    enum class CueLayer { Blocks, Labels };
    void paintCues(QPainter& p, const QRect& area, CueLayer layer);
    void paintBlock(QPainter& p, int row, const CueTiming& t);
    void paintLabel(QPainter& p, int row, const CueTiming& t);
    void paintFlags(QPainter& p, int row, const CueTiming& t, const QRectF& block);
    void paintOverlays(QPainter& p);
    QString readoutText() const;
    QRect readoutRect() const;
    const QStaticText& labelFor(int row, double width);

    TimelineCues m_cues;
    WaveformPeaks m_peaks;
    double m_startMs = 0;
    double m_pixelsPerSecond = 100;
    qint64 m_playheadMs = 0;
    bool m_playing = false;
    bool m_following = true;
    int m_selectedRow = -1;
    CueEdge m_selectedEdge = CueEdge::Whole;
    std::optional<TimeSpan> m_span;
    Drag m_drag;
    QRect m_readoutRect;
    double m_waveGain = 1.0;

    // Kept between paints so a frame allocates nothing once warmed up.
    std::vector<PeakColumn> m_columns;
    QList<QLineF> m_waveLines;
    std::vector<Label> m_labels;
    QHash<qint64, QStaticText> m_tickLabels;
    qint64 m_tickLabelStep = 0;
};
