// The timeline view driven like a user would: drags, clicks, wheel and menu,
// on a QStandardItemModel of cues, with its real pixels looked at. At 100
// pixels per second from 0, x = 100 is 1 s.

#include "document/core/CueRoles.h"
#include "engine/core/FfmpegProcessRunner.h"
#include "timeline/TimelineTestSupport.h"
#include "timeline/TimelineView.h"
#include "timeline/core/WaveformExtractor.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// 1000 px at 100 px per second shows 0 to 10 s.
constexpr int kWidth = 1000;
constexpr int kHeight = 140;
// A height inside the cue band, where a press hits a block; the ruler near the top (y = 8) is used
// where a press must not.
constexpr int kBodyY = 90;
// Below the labels, above the centre line of the waveform.
constexpr int kProbeY = 70;

// The model takes ownership of the item; text, start and end go into the roles the view reads.
void addCue(QStandardItemModel& model, qint64 start, qint64 end, const QString& text)
{
    auto* item = new QStandardItem;
    item->setData(text, CueRoles::Text);
    item->setData(start, CueRoles::StartMs);
    item->setData(end, CueRoles::EndMs);
    model.appendRow(item);
}

// Many rows without QStandardItem's weight: start i s, 0.8 s long, and what
// a test changes.
class ManyCuesModel : public QAbstractListModel {
public:
    // One cue's start and end in ms.
    struct Row {
        qint64 start = 0;
        qint64 end = 0;
    };
    // Row i runs from i s to i s + 800 ms: 200 ms gaps, no overlaps and above the 700 ms minimum,
    // so a fresh list carries no flags.
    explicit ManyCuesModel(int rows)
    {
        for (int i = 0; i < rows; ++i)
            m_rows.append({i * 1000LL, i * 1000LL + 800});
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    // Only the three cue roles return values; the text is built from the start on each call, so no
    // strings are stored.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const Row& row = m_rows[index.row()];
        switch (role) {
        case CueRoles::Text: return QStringLiteral("cue %1").arg(row.start);
        case CueRoles::StartMs: return row.start;
        case CueRoles::EndMs: return row.end;
        default: return {};
        }
    }
    // Emits dataChanged for EndMs only, so the view must act on a change that names just that
    // role.
    void setEnd(int i, qint64 end)
    {
        m_rows[i].end = end;
        emit dataChanged(index(i), index(i), {CueRoles::EndMs});
    }
    // insert and remove use the begin/end pairs, so the view is told of moved rows as from any
    // list model.
    void insert(int i, Row row)
    {
        beginInsertRows({}, i, i);
        m_rows.insert(i, row);
        endInsertRows();
    }
    void remove(int i)
    {
        beginRemoveRows({}, i, i);
        m_rows.remove(i);
        endRemoveRows();
    }
    const Row& row(int i) const { return m_rows[i]; }

private:
    QList<Row> m_rows;
};

// Builds the event directly and sends it at once, so a move carries the button as held but not as
// the acting button, and a release reports nothing held.
void sendMouse(QWidget& w, QEvent::Type type, int x, int y, Qt::KeyboardModifiers modifiers = {},
               Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF local(x, y);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, w.mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      modifiers);
    QApplication::sendEvent(&w, &event);
}

// Press at x, move in steps to each of `path`, release at the last one.
void drag(QWidget& w, int fromX, QList<int> path, Qt::KeyboardModifiers modifiers = {}, int y = kBodyY)
{
    // An empty path makes a press and release on one spot, which click relies on.
    sendMouse(w, QEvent::MouseButtonPress, fromX, y, modifiers);
    for (int x : path)
        sendMouse(w, QEvent::MouseMove, x, y, modifiers);
    sendMouse(w, QEvent::MouseButtonRelease, path.isEmpty() ? fromX : path.last(), y, modifiers);
}

void click(QWidget& w, int x, int y = kBodyY)
{
    drag(w, x, {}, {}, y);
}

// Drops alpha so pixels compare by colour only.
QRgb pixel(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xffffff;
}

} // namespace

class TimelineViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dragRetimes_data();
    void dragRetimes();
    void dragIsDrawnLiveAndAskedForOnce();
    void escapeAbandonsADrag();
    void clicksSeekAndSelect_data();
    void clicksSeekAndSelect();
    void doubleClickEdits();
    void spanSelectionOffersInsert();
    void insertAtAPointStopsAtTheNextCue();
    void modelChangesRepaintOnlyTheirStrip();
    void rowsComingAndGoingUpdateFlags();
    void burmeseTextToFixIsFlagged();
    void aLongListIsReadBetweenEvents();
    void flagMarksAreDrawn();
    void longCueFromBeforeTheViewIsFound();
    void keyboardSlotsSelectAndNudge();
    void followsPlaybackPageByPage();
    void wheelScrollsAndZoomsAroundThePointer();
    void screenshotWithBurmeseCues();

private:
    std::unique_ptr<QStandardItemModel> m_model;
    std::unique_ptr<TimelineView> m_view;
};

// Blocks sit at x 100–200, 300–400 and 600–800; the play head at 9500 (x 950) is far from every
// edge, so drags that don't set it are not pulled to it.
void TimelineViewTest::init()
{
    m_model = std::make_unique<QStandardItemModel>();
    addCue(*m_model, 1000, 2000, QStringLiteral("မင်္ဂလာပါ"));
    addCue(*m_model, 3000, 4000, QStringLiteral("Second cue"));
    addCue(*m_model, 6000, 8000, QStringLiteral("ကျေးဇူးတင်ပါတယ်"));
    m_view = std::make_unique<TimelineView>();
    m_view->resize(kWidth, kHeight);
    m_view->setModel(m_model.get());
    m_view->setPixelsPerSecond(100);
    m_view->setVisibleStartMs(0);
    m_view->setPlayhead(9500);
}

void TimelineViewTest::cleanup()
{
    // The view goes first, so it is never left holding a deleted model.
    m_view.reset();
    m_model.reset();
}

// Times are x × 10 ms. End to 253 gives 2530, far from any edge; 296 gives 2960, 40 ms from the
// next start 3000, and snaps there; row 1's start dragged to 204 gives 2040 and snaps to row 0's
// end at 2000.
void TimelineViewTest::dragRetimes_data()
{
    QTest::addColumn<int>("pressX");
    QTest::addColumn<int>("toX");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<qint64>("playhead");
    QTest::addColumn<int>("row");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::newRow("end to the pointer") << 200 << 253 << false << qint64(9500) << 0 << qint64(1000) << qint64(2530);
    QTest::newRow("end snaps to next start") << 200 << 296 << false << qint64(9500) << 0 << qint64(1000) << qint64(3000);
    QTest::newRow("Shift: no snapping") << 200 << 296 << true << qint64(9500) << 0 << qint64(1000) << qint64(2960);
    QTest::newRow("start snaps to previous end") << 300 << 204 << false << qint64(9500) << 1 << qint64(2000) << qint64(4000);
    // 127 gives 1270, 36 ms from the play head at 1234, so the start lands on it; with Shift it
    // stays 1270.
    QTest::newRow("start snaps to the play head") << 100 << 127 << false << qint64(1234) << 0 << qint64(1234) << qint64(2000);
    // At 2960 the play head, 10 ms away, wins over the next start, 40 ms away.
    QTest::newRow("play head nearer than a cue edge") << 200 << 296 << false << qint64(2950) << 0 << qint64(1000) << qint64(2950);
    QTest::newRow("Shift: play head ignored") << 100 << 127 << true << qint64(1234) << 0 << qint64(1270) << qint64(2000);
    // Dragging the end to 400 ms, before the start, leaves it 20 ms after the start.
    QTest::newRow("end stops short of start") << 200 << 40 << false << qint64(9500) << 0 << qint64(1000) << qint64(1020);
    // A press inside the block moves it whole: +950 ms gives 1950–2950, then the end snaps to 3000
    // and the start follows, keeping 1000 ms.
    QTest::newRow("move: end snaps to next start") << 150 << 245 << false << qint64(9500) << 0 << qint64(2000) << qint64(3000);
    QTest::newRow("move with Shift") << 150 << 245 << true << qint64(9500) << 0 << qint64(1950) << qint64(2950);
    // Row 2 moved by -2040 ms is 3960–5960; its start snaps to row 1's end at 4000, keeping 2000
    // ms.
    QTest::newRow("move: start snaps to previous end") << 700 << 496 << false << qint64(9500) << 2 << qint64(4000) << qint64(6000);
    // -1400 ms would give -400 to 600; the move stops at 0 and keeps the length.
    QTest::newRow("move stops at 0") << 150 << 10 << false << qint64(9500) << 0 << qint64(0) << qint64(1000);
}

// Each drag passes the midpoint before toX; exactly one retime with (row, start, end) is expected,
// no seek, and the dragged row becomes selected.
void TimelineViewTest::dragRetimes()
{
    QFETCH(int, pressX);
    QFETCH(int, toX);
    QFETCH(bool, shift);
    QFETCH(qint64, playhead);
    QFETCH(int, row);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    m_view->setPlayhead(playhead);
    QSignalSpy retime(m_view.get(), &TimelineView::retimeRequested);
    QSignalSpy seek(m_view.get(), &TimelineView::seekRequested);
    drag(*m_view, pressX, {(pressX + toX) / 2, toX}, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(retime.size(), 1);
    QCOMPARE(retime.at(0).at(0).toInt(), row);
    QCOMPARE(retime.at(0).at(1).toLongLong(), start);
    QCOMPARE(retime.at(0).at(2).toLongLong(), end);
    QCOMPARE(seek.size(), 0);
    QCOMPARE(m_view->selectedRow(), row);
}

void TimelineViewTest::dragIsDrawnLiveAndAskedForOnce()
{
    const QImage before = m_view->grab().toImage();
    QSignalSpy retime(m_view.get(), &TimelineView::retimeRequested);
    sendMouse(*m_view, QEvent::MouseButtonPress, 200, kBodyY);
    // Moves in 5 px steps with the button held and no release yet.
    for (int x = 205; x <= 260; x += 5)
        sendMouse(*m_view, QEvent::MouseMove, x, kBodyY);
    const QImage during = m_view->grab().toImage();
    QCOMPARE(retime.size(), 0);
    // The stretch the end now reaches over looks like the block, not like the empty band.
    QVERIFY(pixel(during, 240, kProbeY) != pixel(before, 240, kProbeY));
    QCOMPARE(pixel(during, 240, kProbeY), pixel(during, 150, kProbeY));
    // x 275 lies past the new end at 260, so it still shows the empty band.
    QCOMPARE(pixel(during, 275, kProbeY), pixel(before, 275, kProbeY));
    sendMouse(*m_view, QEvent::MouseButtonRelease, 260, kBodyY);
    QCOMPARE(retime.size(), 1);
    // Released at x 260, so the end is 2600.
    QCOMPARE(retime.at(0).at(2).toLongLong(), qint64(2600));
    // Nothing applied the change: the block is back where the model has it.
    const QImage after = m_view->grab().toImage();
    QCOMPARE(pixel(after, 240, kProbeY), pixel(before, 240, kProbeY));
}

void TimelineViewTest::escapeAbandonsADrag()
{
    QSignalSpy retime(m_view.get(), &TimelineView::retimeRequested);
    sendMouse(*m_view, QEvent::MouseButtonPress, 150, kBodyY);
    sendMouse(*m_view, QEvent::MouseMove, 190, kBodyY);
    sendMouse(*m_view, QEvent::MouseMove, 230, kBodyY);
    // Escape while the button is held drops the drag, so the release that follows asks for
    // nothing.
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    sendMouse(*m_view, QEvent::MouseButtonRelease, 230, kBodyY);
    QCOMPARE(retime.size(), 0);
}

// Each click moves 1 px (10 ms) before release, hence the 10 ms tolerance on the seek. The empty
// band only seeks, a block seeks and selects, and the ruler seeks without selecting, even over a
// block.
void TimelineViewTest::clicksSeekAndSelect_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<qint64>("seekTo");
    QTest::addColumn<int>("selected");
    QTest::newRow("empty band") << 500 << kBodyY << qint64(5000) << -1;
    QTest::newRow("on a block") << 350 << kBodyY << qint64(3500) << 1;
    QTest::newRow("on the ruler over a block") << 150 << 8 << qint64(1500) << -1;
    QTest::newRow("small wobble is still a click") << 701 << kBodyY << qint64(7010) << 2;
}

void TimelineViewTest::clicksSeekAndSelect()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(qint64, seekTo);
    QFETCH(int, selected);
    QSignalSpy seek(m_view.get(), &TimelineView::seekRequested);
    QSignalSpy retime(m_view.get(), &TimelineView::retimeRequested);
    QSignalSpy selection(m_view.get(), &TimelineView::selectedRowChanged);
    sendMouse(*m_view, QEvent::MouseButtonPress, x, y);
    sendMouse(*m_view, QEvent::MouseMove, x + 1, y);
    sendMouse(*m_view, QEvent::MouseButtonRelease, x + 1, y);
    QCOMPARE(seek.size(), 1);
    QVERIFY(std::abs(seek.at(0).at(0).toLongLong() - seekTo) <= 10);
    QCOMPARE(retime.size(), 0);
    QCOMPARE(m_view->selectedRow(), selected);
    // The selection starts empty, so a click that selects nothing emits no selectedRowChanged.
    QCOMPARE(selection.size(), selected >= 0 ? 1 : 0);
}

void TimelineViewTest::doubleClickEdits()
{
    QSignalSpy edit(m_view.get(), &TimelineView::editRequested);
    // x 720 is inside row 2 (6–8 s) and x 500 is in the empty band; only the first asks for an
    // edit.
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, QPoint(720, kBodyY));
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, QPoint(500, kBodyY));
    QCOMPARE(edit.size(), 1);
    QCOMPARE(edit.at(0).at(0).toInt(), 2);
}

void TimelineViewTest::spanSelectionOffersInsert()
{
    QSignalSpy span(m_view.get(), &TimelineView::spanSelected);
    QSignalSpy insert(m_view.get(), &TimelineView::insertRequested);
    // A drag that starts in the empty band selects the span from press to release: x 450 to 550 is
    // 4500 to 5500 ms.
    drag(*m_view, 450, {480, 550});
    QCOMPARE(span.size(), 1);
    QCOMPARE(span.at(0).at(0).toLongLong(), qint64(4500));
    QCOMPARE(span.at(0).at(1).toLongLong(), qint64(5500));
    QVERIFY(m_view->selectedSpan());

    // The menu event is sent directly; the view is expected to own the menu as a child, with its
    // insert action named "insertCue".
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(500, kBodyY), m_view->mapToGlobal(QPoint(500, kBodyY)));
    QApplication::sendEvent(m_view.get(), &menuEvent);
    auto* menu = m_view->findChild<QMenu*>();
    QVERIFY(menu);
    auto* action = menu->findChild<QAction*>(QStringLiteral("insertCue"));
    QVERIFY(action);
    action->trigger();
    QCOMPARE(insert.size(), 1);
    QCOMPARE(insert.at(0).at(0).toLongLong(), qint64(4500));
    QCOMPARE(insert.at(0).at(1).toLongLong(), qint64(5500));

    // A click elsewhere drops the span.
    click(*m_view, 900);
    QVERIFY(!m_view->selectedSpan());
}

void TimelineViewTest::insertAtAPointStopsAtTheNextCue()
{
    QSignalSpy insert(m_view.get(), &TimelineView::insertRequested);
    // Without a span, insert runs from the pointer to the next cue's start (2500 to 3000); after
    // the last cue nothing stops it and the new cue gets 2 s (8500 to 10500).
    for (const int x : {250, 850}) {
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(x, kBodyY), m_view->mapToGlobal(QPoint(x, kBodyY)));
        QApplication::sendEvent(m_view.get(), &menuEvent);
        // Menus from earlier presses stay children of the view, so the newest is taken as the last
        // one found.
        QMenu* menu = m_view->findChildren<QMenu*>().last();
        menu->findChild<QAction*>(QStringLiteral("insertCue"))->trigger();
        menu->close();
    }
    QCOMPARE(insert.size(), 2);
    QCOMPARE(insert.at(0).at(0).toLongLong(), qint64(2500));
    QCOMPARE(insert.at(0).at(1).toLongLong(), qint64(3000));
    QCOMPARE(insert.at(1).at(0).toLongLong(), qint64(8500));
    QCOMPARE(insert.at(1).at(1).toLongLong(), qint64(10500));
}

// Records the region of every paint the view gets.
class PaintRecorder : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Collects every region; passing the event on lets the view still paint.
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return QObject::eventFilter(watched, event);
    }
};

void TimelineViewTest::modelChangesRepaintOnlyTheirStrip()
{
    m_view->show();
    // Waiting for exposure and then 50 ms more lets the first full paint pass before recording
    // starts.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    QTest::qWait(50);
    PaintRecorder recorder;
    m_view->installEventFilter(&recorder);

    // Row 1 at x 300–400 gets a new start of 3500; the repaint must cover its old extent and stay
    // within 10 px of it.
    m_model->item(1)->setData(qint64(3500), CueRoles::StartMs);
    QTRY_VERIFY(!recorder.painted.isEmpty());
    const QRect strip = recorder.painted.boundingRect();
    QVERIFY2(strip.left() >= 290 && strip.right() <= 410, qPrintable(QStringLiteral("%1..%2").arg(strip.left()).arg(strip.right())));
    QVERIFY(strip.contains(QPoint(300, kBodyY)) && strip.contains(QPoint(399, kBodyY)));

    recorder.painted = {};
    // The play head moving from x 950 to 900 repaints both lines but nothing between or elsewhere.
    m_view->setPlayhead(9000);
    QTRY_VERIFY(!recorder.painted.isEmpty());
    QVERIFY(recorder.painted.contains(QPoint(950, kBodyY)));
    QVERIFY(recorder.painted.contains(QPoint(900, kBodyY)));
    QVERIFY(!recorder.painted.contains(QPoint(925, kBodyY)));
    QVERIFY(!recorder.painted.contains(QPoint(500, kBodyY)));

    // Running into the next cue flags both, and both strips are repainted.
    recorder.painted = {};
    // Row 0 now ends at 3700, inside row 1 (3500–4000); x 380 lies in row 1's strip, while row 2
    // at x 700 is untouched.
    m_model->item(0)->setData(qint64(3700), CueRoles::EndMs);
    QTRY_VERIFY(!recorder.painted.isEmpty());
    QVERIFY(m_view->flagsOf(0).testFlag(CueFlag::Overlap));
    QVERIFY(m_view->flagsOf(1).testFlag(CueFlag::Overlap));
    QVERIFY(recorder.painted.contains(QPoint(380, kBodyY)));
    QVERIFY(!recorder.painted.contains(QPoint(700, kBodyY)));
}

// The Burmese check marks a cue with Zawgyi (or other text to fix) like
// the timing checks, and the mark goes with the fix.
void TimelineViewTest::burmeseTextToFixIsFlagged()
{
    QVERIFY(!m_view->flagsOf(0).testFlag(CueFlag::Burmese));
    m_model->item(0)->setData(QStringLiteral("ေက်းဇူးတင္ပါတယ္"), CueRoles::Text);
    QVERIFY(m_view->flagsOf(0).testFlag(CueFlag::Burmese));
    QCOMPARE(m_view->burmeseIssuesOf(0), BurmeseIssues(BurmeseIssue::Zawgyi));
    m_model->item(0)->setData(QStringLiteral("ကျေးဇူးတင်ပါတယ်"), CueRoles::Text);
    // Row 0's times give no timing flag, so the empty set shows the Burmese flag left with the
    // text change alone.
    QCOMPARE(m_view->flagsOf(0), CueFlags());
}

// The cue inserted at row 2, 3500–5000, overlaps row 1 (3000–4000); the old row 2 (6–8 s) becomes
// row 3, unflagged.
void TimelineViewTest::rowsComingAndGoingUpdateFlags()
{
    QVERIFY(!m_view->flagsOf(1).testFlag(CueFlag::Overlap));
    m_view->setSelectedRow(2);
    QSignalSpy selection(m_view.get(), &TimelineView::selectedRowChanged);
    auto* item = new QStandardItem;
    item->setData(QStringLiteral("ဝင်လာသည်"), CueRoles::Text);
    item->setData(qint64(3500), CueRoles::StartMs);
    item->setData(qint64(5000), CueRoles::EndMs);
    m_model->insertRow(2, item);
    QVERIFY(m_view->flagsOf(1).testFlag(CueFlag::Overlap));
    QVERIFY(m_view->flagsOf(2).testFlag(CueFlag::Overlap));
    QVERIFY(!m_view->flagsOf(3).testFlag(CueFlag::Overlap));
    // The selection follows its cue.
    QCOMPARE(m_view->selectedRow(), 3);
    // Removing row 1 leaves the inserted cue without an overlap; the selected cue moves from row 3
    // to row 2, the second selection signal.
    m_model->removeRow(1);
    QCOMPARE(m_view->flagsOf(1), CueFlags());
    QCOMPARE(m_view->selectedRow(), 2);
    QCOMPARE(selection.size(), 2);
    // Removing the selected row clears the selection.
    m_model->removeRow(2);
    QCOMPARE(m_view->selectedRow(), -1);
    // Appended as row 2; row 0 cut to 1000–1300 is 300 ms, below the minimum.
    addCue(*m_model, 6000, 8000, QStringLiteral("ကျေးဇူးတင်ပါတယ်"));
    m_model->item(0)->setData(qint64(1300), CueRoles::EndMs);
    QVERIFY(m_view->flagsOf(0).testFlag(CueFlag::TooShort));
    m_view->setSelectedRow(2);
    QCOMPARE(m_view->selectedRow(), 2);
    // Clearing the model drops all flags and the selection.
    m_model->clear();
    QCOMPARE(m_view->flagsOf(0), CueFlags());
    QCOMPARE(m_view->selectedRow(), -1);
}

// A list too long to read in one go is read a slice per event-loop turn; the
// changes made meanwhile, in the part read and the part not yet read, land.
void TimelineViewTest::aLongListIsReadBetweenEvents()
{
    // Long enough that setModel returns with only part of the list read.
    const int rows = 300000;
    ManyCuesModel model(rows);
    TimelineView view;
    QSignalSpy appended(&view.cues(), &TimelineCues::rowsInserted);
    view.setModel(&model);
    QVERIFY2(view.cues().count() > 0 && view.cues().count() < rows, qPrintable(QString::number(view.cues().count())));
    const int read = view.cues().count();
    // Row 1 ending at 2500 runs over row 2, which starts at 2000.
    model.setEnd(1, 2500);                                  // read: overlaps row 2 now
    // Starts 100 ms into row rows-11, which lasts 800 ms, so the two overlap.
    model.insert(rows - 10, {(rows - 11) * 1000LL + 100, (rows - 11) * 1000LL + 900});  // not read yet
    model.setEnd(rows - 100, (rows - 100) * 1000LL + 300);  // not read yet: too short now
    model.remove(5);                                        // read; the rows after it move up one
    // Waits up to 20 s while running the event loop, so the remaining slices are read.
    QTRY_COMPARE_WITH_TIMEOUT(view.cues().count(), model.rowCount(), 20000);
    QVERIFY(appended.count() > 0);
    // The list's first append comes after the removal, so it starts one lower than the count read
    // before.
    QCOMPARE(appended.first().at(0).toInt(), read - 1);  // row 5 went meanwhile
    for (int i = 0; i < model.rowCount(); ++i) {
        if (view.cues().timing(i) != CueTiming{model.row(i).start, model.row(i).end})
            QFAIL(qPrintable(QStringLiteral("row %1 differs from the model").arg(i)));
    }
    QVERIFY(view.flagsOf(1).testFlag(CueFlag::Overlap));
    QVERIFY(view.flagsOf(2).testFlag(CueFlag::Overlap));
    // After row 5 went, the inserted cue and the row it overlaps sit at rows-11 and rows-12, and
    // the shortened row at rows-101.
    QVERIFY(view.flagsOf(rows - 12).testFlag(CueFlag::Overlap));
    QVERIFY(view.flagsOf(rows - 11).testFlag(CueFlag::Overlap));
    QVERIFY(view.flagsOf(rows - 101).testFlag(CueFlag::TooShort));
    // A row far from every change has no flags.
    QCOMPARE(view.flagsOf(rows / 2), CueFlags());
}

void TimelineViewTest::flagMarksAreDrawn()
{
    m_model->clear();
    addCue(*m_model, 1000, 3000, QStringLiteral("ok"));
    // 300 ms long, below the 700 ms minimum.
    addCue(*m_model, 4000, 4300, QStringLiteral("short"));
    // Seven repeats of a four-unit word give 28 units in 1 s, over 20 per second.
    addCue(*m_model, 5000, 6000, QStringLiteral("မြန်မာစာမြန်မာစာမြန်မာစာမြန်မာစာမြန်မာစာမြန်မာစာမြန်မာစာ"));
    QCOMPARE(m_view->flagsOf(1), CueFlags(CueFlag::TooShort));
    QCOMPARE(m_view->flagsOf(2), CueFlags(CueFlag::TooFast));
    const QImage image = m_view->grab().toImage();
    // A band 4 px above the lower edge holds the flag marks; x 200 is inside the unflagged first
    // block.
    const int strip = kHeight - 4;
    const QRgb plain = pixel(image, 200, strip);
    // x 415 is inside the 4000–4300 block and x 550 inside the 5000–6000 block; the two flags must
    // differ in colour.
    QVERIFY(pixel(image, 415, strip) != plain);
    QVERIFY(pixel(image, 550, strip) != plain);
    QVERIFY(pixel(image, 415, strip) != pixel(image, 550, strip));
    // Above the strip the blocks look alike.
    QCOMPARE(pixel(image, 415, strip - 12), pixel(image, 200, strip - 12));
}

void TimelineViewTest::longCueFromBeforeTheViewIsFound()
{
    // One long cue, then many short ones: the view starts long after the
    // long one began, yet it covers the whole view.
    m_model->clear();
    addCue(*m_model, 0, 60000, QStringLiteral("long"));
    for (int i = 0; i < 500; ++i)
        addCue(*m_model, 61000 + i * 1000, 61500 + i * 1000, QStringLiteral("short"));
    // From 0, x 500 (5 s) lies inside the long cue.
    const QRgb block = pixel(m_view->grab().toImage(), 500, kProbeY);
    // From 40 s, x 10 and x 990 are 40.1 s and 49.9 s, both inside the cue that began off screen
    // at 0.
    m_view->setVisibleStartMs(40000);
    const QImage later = m_view->grab().toImage();
    QCOMPARE(pixel(later, 10, kProbeY), block);
    QCOMPARE(pixel(later, 990, kProbeY), block);
    click(*m_view, 500);
    QCOMPARE(m_view->selectedRow(), 0);
    // From 59 s, x 150 is 60.5 s, in the gap after the long cue, and x 220 is 61.2 s, inside row 1
    // (61000–61500).
    m_view->setVisibleStartMs(59000);
    QVERIFY(pixel(m_view->grab().toImage(), 150, kProbeY) != block);
    click(*m_view, 220);
    QCOMPARE(m_view->selectedRow(), 1);
}

void TimelineViewTest::keyboardSlotsSelectAndNudge()
{
    QSignalSpy retime(m_view.get(), &TimelineView::retimeRequested);
    m_view->setPlayhead(2500);
    // With no selection the play head at 2500 picks the next cue after it, row 1; going back from
    // row 0 stays there.
    m_view->selectNextCue();
    QCOMPARE(m_view->selectedRow(), 1);
    m_view->selectPreviousCue();
    QCOMPARE(m_view->selectedRow(), 0);
    m_view->selectPreviousCue();
    QCOMPARE(m_view->selectedRow(), 0);
    // With no edge taken the whole cue moves: 1000–2000 becomes 1100–2100.
    m_view->nudgeSelectedEdge(100);
    QCOMPARE(retime.size(), 1);
    QCOMPARE(retime.at(0).at(1).toLongLong(), qint64(1100));
    QCOMPARE(retime.at(0).at(2).toLongLong(), qint64(2100));

    // Taking the end edge (a press without a drag) makes it the one nudged.
    click(*m_view, 200);
    // The first retime never reached the model, so x 200 is still row 0's end edge.
    QCOMPARE(m_view->selectedEdge(), TimelineView::CueEdge::End);
    m_view->nudgeSelectedEdge(-50);
    QCOMPARE(retime.size(), 2);
    QCOMPARE(retime.at(1).at(1).toLongLong(), qint64(1000));
    QCOMPARE(retime.at(1).at(2).toLongLong(), qint64(1950));

    // The next cue off screen is brought into view.
    m_view->setSelectedRow(2);
    // At 400 px per second the view spans 2.5 s from 0; selectNextCue on the last row keeps it and
    // scrolls so 6–8 s fits.
    m_view->setPixelsPerSecond(400);
    m_view->setVisibleStartMs(0);
    m_view->selectNextCue();
    QCOMPARE(m_view->selectedRow(), 2);
    QVERIFY(m_view->visibleStartMs() <= 6000 && m_view->visibleEndMs() >= 8000);
}

void TimelineViewTest::followsPlaybackPageByPage()
{
    // Not playing, so a play head off screen leaves the view where it is.
    m_view->setPlayhead(12000);
    QCOMPARE(m_view->visibleStartMs(), 0.0);
    m_view->setPlaying(true);
    m_view->setPlayhead(5000);
    QCOMPARE(m_view->visibleStartMs(), 0.0);
    // 9500 is near the right edge of 0–10 s, so the view turns a page, showing more than 5 s past
    // the play head.
    m_view->setPlayhead(9500);
    QVERIFY(m_view->visibleStartMs() > 0);
    QVERIFY(m_view->visibleStartMs() < 9500 && m_view->visibleEndMs() > 9500 + 5000);
    const double page = m_view->visibleStartMs();
    // Still well inside the page, so no turn.
    m_view->setPlayhead(10000);
    QCOMPARE(m_view->visibleStartMs(), page);

    // Scrolling away stops the following until the next seek.
    QWheelEvent wheel(QPointF(500, kBodyY), m_view->mapToGlobal(QPointF(500, kBodyY)), {}, QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // A notch of -120 scrolls the view by hand.
    QApplication::sendEvent(m_view.get(), &wheel);
    const double scrolled = m_view->visibleStartMs();
    m_view->setPlayhead(30000);
    QCOMPARE(m_view->visibleStartMs(), scrolled);
    // A click is a seek, which resumes following.
    click(*m_view, 500);
    m_view->setPlayhead(60000);
    QVERIFY(m_view->visibleStartMs() < 60000 && m_view->visibleEndMs() > 60000);
}

void TimelineViewTest::wheelScrollsAndZoomsAroundThePointer()
{
    m_view->setVisibleStartMs(10000);
    // Before zooming, x 300 is 10000 + 300 × 10 = 13000 ms.
    const double under = m_view->timeAtX(300);
    QWheelEvent zoomIn(QPointF(300, kBodyY), m_view->mapToGlobal(QPointF(300, kBodyY)), {}, QPoint(0, 120),
                       Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view.get(), &zoomIn);
    // One Ctrl notch up zooms by 1.25, from 100 to 125 px/s; keeping 13000 at x 300 puts the start
    // at 13000 - 300 × 8 = 10600.
    QCOMPARE(m_view->pixelsPerSecond(), 125.0);
    QVERIFY(std::abs(m_view->timeAtX(300) - under) < 1e-6);

    const double start = m_view->visibleStartMs();
    QWheelEvent down(QPointF(300, kBodyY), m_view->mapToGlobal(QPointF(300, kBodyY)), {}, QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // A plain notch down scrolls later without zooming.
    QApplication::sendEvent(m_view.get(), &down);
    QVERIFY(m_view->visibleStartMs() > start);
    QCOMPARE(m_view->pixelsPerSecond(), 125.0);
}

void TimelineViewTest::screenshotWithBurmeseCues()
{
    // Twenty seconds of speech-like bursts of noise, read by the real extractor.
    registerFfmpegRunner();
    // The sound file and the waveform cache go in a folder deleted when the test returns.
    QTemporaryDir dir;
    const QString sound = dir.filePath(QStringLiteral("speech.m4a"));
    // ffmpeg's lavfi source makes 20 s of gated noise at 16 kHz, encoded as AAC.
    QVERIFY(timelinetest::runFfmpeg(
        {"-f", "lavfi", "-i",
         "aevalsrc='(random(0)-0.5)*1.8*gt(sin(2*PI*0.23*t)+0.7*sin(2*PI*0.61*t)\\,0.15)"
         "*(0.25+0.75*abs(sin(2*PI*2.1*t)))*(0.6+0.4*sin(2*PI*0.17*t))':s=16000:d=20",
         "-c:a", "aac", sound}));
    WaveformExtractor extractor;
    extractor.setCacheFolder(dir.filePath(QStringLiteral("cache")));
    QSignalSpy finished(&extractor, &WaveformExtractor::finished);
    extractor.start(sound);
    // Waits up to 60 s; the first argument of finished holds the peaks used below.
    QVERIFY(finished.wait(60000));

    m_model->clear();
    addCue(*m_model, 600, 2900, QStringLiteral("မင်္ဂလာပါ ခင်ဗျာ"));
    addCue(*m_model, 3300, 5600, QStringLiteral("ဒီနေ့ ရာသီဥတု သာယာပါတယ်"));
    // 5400 falls inside row 1's 3300–5600, so row 1 is flagged as overlapping.
    addCue(*m_model, 5400, 7800, QStringLiteral("ကျွန်တော် ရန်ကုန်ကို သွားမယ်"));
    // 500 ms, below the minimum.
    addCue(*m_model, 8400, 8900, QStringLiteral("ဟုတ်ကဲ့"));
    // A long sentence in 1.5 s, over 20 units per second.
    addCue(*m_model, 9500, 11000,
           QStringLiteral("မြန်မာနိုင်ငံသည် အရှေ့တောင်အာရှတွင် တည်ရှိပြီး လူဦးရေ သန်းငါးဆယ်ကျော် ရှိသည်"));
    addCue(*m_model, 12000, 15500, QStringLiteral("ကျေးဇူးတင်ပါတယ်\nနောက်မှ ပြန်တွေ့ကြမယ်"));
    addCue(*m_model, 16000, 19000, QStringLiteral("<i>Good night</i> — ညနေကောင်းပါစေ"));
    QFont font;
    // The families are tried in order.
    font.setFamilies({QStringLiteral("Pyidaungsu"), QStringLiteral("Noto Sans Myanmar")});
    font.setPointSize(10);
    m_view->setFont(font);
    // Checks that a Myanmar letter has a glyph, so the shot shows script rather than boxes.
    QVERIFY(QFontMetrics(font).inFont(QChar(0x1019)));
    m_view->resize(1200, 170);
    // 1200 px at 60 px per second shows exactly the 20 s of sound.
    m_view->setPixelsPerSecond(60);
    m_view->setVisibleStartMs(0);
    m_view->setPeaks(finished.at(0).at(0).value<WaveformPeaks>());
    m_view->setPlayhead(10200);
    m_view->setSelectedRow(1);
    QCOMPARE(m_view->flagsOf(1), CueFlags(CueFlag::Overlap));
    QCOMPARE(m_view->flagsOf(3), CueFlags(CueFlag::TooShort));
    QCOMPARE(m_view->flagsOf(4), CueFlags(CueFlag::TooFast));

    const QImage shot = m_view->grab().toImage();
    // docs/timeline.png is made with TESSALY_SCREENSHOT_DIR=$PWD/docs.
    const QString folder =
        qEnvironmentVariable("TESSALY_SCREENSHOT_DIR", QStringLiteral(TESSALY_BINARY_DIR "/tests/timeline"));
    // The folder comes from TESSALY_SCREENSHOT_DIR when set, otherwise from the build tree's test
    // folder.
    const QString path = folder + QStringLiteral("/timeline.png");
    QVERIFY(shot.save(path));
    qInfo().noquote() << "timeline screenshot:" << path;

    // Text drawn in the first block, waveform drawn in the gap after it.
    auto countBright = [&](QRect r) {
        // Counts pixels whose grey level is above 200.
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(shot.pixel(x, y)) > 200;
        return n;
    };
    // x 40–129 lies inside the first block (600–2900 ms is x 36–174), where more than 60 bright
    // pixels are expected from its text.
    QVERIFY(countBright(QRect(40, 22, 90, 30)) > 60);
    // Counts pixels where green exceeds red by more than 40, taken here as waveform colour.
    auto countWave = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGreen(shot.pixel(x, y)) > qRed(shot.pixel(x, y)) + 40;
        return n;
    };
    // Over the full width below y 22, at least 2000 such pixels must show.
    QVERIFY(countWave(QRect(0, 22, 1200, 146)) > 2000);
}

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TimelineViewTest)
#include "tst_timeline_view.moc"
