#pragma once
// The timeline's own copy of a cue list model's times, one-line texts and
// check flags (CueRoles), kept in step with the model's change signals.
// Painting reads plain arrays instead of asking the model for every cue of
// every frame, and finds the cues of a time span by binary search on start.
// A whole new list is read a slice at a time between events, so a document
// of a million cues does not stop the window: until it is all read, the rows
// read so far are a prefix of the model's, and the rest arrive as inserts.

#include "document/core/BurmeseChecks.h"
#include "timeline/core/CueChecks.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class TimelineCues : public QObject {
    Q_OBJECT
public:
    explicit TimelineCues(QObject* parent = nullptr);

    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return m_model; }
    void setLimits(const CueLimits& limits);
    CueLimits limits() const { return m_limits; }

    int count() const { return int(m_times.size()); }
    const CueTiming& timing(int row) const { return m_times[size_t(row)]; }
    // The text without markup, its lines joined by " / ".
    const QString& label(int row) const { return m_labels[size_t(row)]; }
    int readingLength(int row) const { return m_lengths[size_t(row)]; }
    CueFlags flags(int row) const { return m_flags[row]; }
    BurmeseIssues burmeseIssues(int row) const { return m_burmese[size_t(row)]; }

    // Rows [first, last) that may show between fromMs and toMs: every row
    // that does is in it (rows in it that do not must be skipped).
    std::pair<int, int> rowsBetween(qint64 fromMs, qint64 toMs) const;
    // The row under ms (the latest starting one when cues overlap), or -1.
    int rowAt(qint64 ms) const;
    // The first row starting after ms, or count().
    int firstRowAfter(qint64 ms) const;

    // The cue edge (start or end of a row other than exceptRow) nearest to ms
    // within toleranceMs, if there is one.
    std::optional<qint64> nearestEdge(qint64 ms, qint64 toleranceMs, int exceptRow) const;

signals:
    // Times or texts of these rows changed in place.
    void rowsUpdated(int first, int last);
    // Rows came or went; rows after them moved along.
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    // Every row was read again: row numbers may mean other cues now.
    void rowsReset();
    // What is drawn between these times may look different now.
    void spanChanged(qint64 fromMs, qint64 toMs);

private:
    void reload();
    // Appends the next rows of the model for up to a few milliseconds, and
    // asks for another turn while some are left; `reset` tells the first
    // slice after a reload as a reset.
    void readMore(bool reset);
    void readRows(int first, int last);
    void onDataChanged(int first, int last);
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    // Recomputes flags and the longest duration; reports rows whose flags changed.
    void recheck(qint64& dirtyFrom, qint64& dirtyTo);

    QPointer<QAbstractItemModel> m_model;
    CueLimits m_limits;
    std::vector<CueTiming> m_times;
    std::vector<QString> m_labels;
    std::vector<int> m_lengths;
    std::vector<BurmeseIssues> m_burmese;
    QList<CueFlags> m_flags;
    qint64 m_longestMs = 0;
    bool m_readQueued = false;
};
