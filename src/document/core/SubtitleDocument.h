#pragma once
// The subtitle document: the cues, which one is active at the play head, and
// the document's file name and path. Every change goes through its methods,
// which say what changed through the signals below.
//
// Two kinds of change: the plain ones below change the cues at once (reading
// a document in, tests); the edits further down are steps on undoStack(), so
// the user can take each of them back. Cues stay sorted by start.

#include "document/core/SubtitleItem.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <optional>

// Who the document is: what it is called and where it came from.
struct DocumentIdentity {
    std::optional<QString> name;
    std::optional<QString> fileName;
    std::optional<QString> path;
    bool operator==(const DocumentIdentity&) const = default;
};

// One cue's new content in a change of several cues.
struct CueChange {
    int index = -1;
    SubtitleItem cue;
};

class SubtitleDocument : public QObject {
    Q_OBJECT
public:
    explicit SubtitleDocument(QObject* parent = nullptr);
    ~SubtitleDocument() override;

    const SubtitleList& cues() const { return m_cues; }
    int count() const { return int(m_cues.size()); }
    bool isEmpty() const { return m_cues.isEmpty(); }
    bool contains(int index) const { return index >= 0 && index < m_cues.size(); }
    const SubtitleItem& cue(int index) const { return m_cues.at(index); }
    // The number the user sees for cue `index`: its place in the list. Files
    // written out are numbered the same way.
    static int cueNumber(int index) { return index + 1; }
    // Whether cue `index` overlaps the cue before or after it.
    bool overlapsNeighbour(int index) const;

    // ---- plain changes (not undoable)
    // Replaces every cue (a newly read document); the current cue becomes the
    // first one.
    void replaceCues(SubtitleList cues);
    // Another document altogether: told before anything changes, so the
    // record of the one being left can still be taken.
    void replaceDocument(SubtitleList cues, const DocumentIdentity& identity);
    // Replaces cue `index`.
    void setCue(int index, SubtitleItem cue);
    // Replaces several cues at once (one signal for all of them).
    void setCues(const QList<CueChange>& changes);
    // Inserts cues at `position` (clamped) and returns where they went.
    int insertCues(int position, const SubtitleList& cues);
    int insertCue(int position, SubtitleItem cue) { return insertCues(position, SubtitleList{std::move(cue)}); }
    // Removes `count` cues from `first` on.
    void removeCues(int first, int count);
    void setIdentity(const DocumentIdentity& identity);
    DocumentIdentity identity() const { return {m_name, m_fileName, m_path}; }

    // ---- edits: one undoable step each, named for the Edit menu
    QUndoStack& undoStack() { return m_undoStack; }
    // A new document replaces this one (undo brings this one back).
    void openDocument(SubtitleList cues, const DocumentIdentity& identity);
    // The text of cue i.
    void editText(int i, const QString& text);
    // Text and times of cue i in one step; the cue moves to its place by start.
    // Returns where it went.
    int editCue(int i, const QString& text, Duration start, Duration end);
    // New times for cue i (the timing line follows); it moves to its place by
    // start. Returns where it went, or -1 for an unusable range.
    int retimeCue(int i, Duration start, Duration end);
    // Inserts the cue where its start puts it (among cues starting at the same
    // time, at `asked`). Returns where it went.
    int insertCueByStart(int asked, SubtitleItem cue);
    void deleteCue(int i);
    // Splits cue i at `at` (strictly inside it): the first part keeps the text
    // up to `textPosition`, the second the rest; without a position the text
    // is cut in halves at the nearest space or line break. False when `at` is
    // not inside the cue.
    bool splitCue(int i, Duration at, std::optional<int> textPosition = std::nullopt);
    // Cue i and the next become one: from i's start to the later end, the
    // texts one line after the other. False when there is no next cue.
    bool mergeWithNext(int i);
    // Several cues at once, as one step called `text` (a batch translation,
    // the placement of a cue, a conversion). Consecutive changes with the same
    // non-zero `mergeKey` become one step (a batch run's several requests).
    void changeCues(const QList<CueChange>& changes, const QString& text, int mergeKey = 0);
    // Moves every cue from `first` to `last` by `offset` (clamped at zero).
    void shiftTimes(int first, int last, Duration offset);
    // A fresh key for changeCues() steps that should come out as one.
    static int newMergeKey();

    // The cue the play head is in (-1: none) and the one nearest to it.
    int currentIndex() const { return m_currentIndex; }
    int nearestIndex() const { return m_nearestIndex; }
    void setCurrentIndex(int index);
    void setNearestIndex(int index);
    // The cue whose interval (both ends inclusive) contains t, or -1.
    int activeIndexAt(Duration t) const;
    // The cue containing t, else the next one (clamped), or -1 when empty.
    int nearestIndexAt(Duration t) const;
    // Where a cue starting at `start` goes so the list stays sorted, when it
    // would otherwise go to `asked` (among equal starts it keeps that place).
    int sortedPosition(Duration start, int asked) const;

    // The name the document goes by (the file it came from, or the video it
    // was transcribed from); absent before anything was opened.
    const std::optional<QString>& name() const { return m_name; }
    // The file of the current media, for the history record and titles.
    const std::optional<QString>& fileName() const { return m_fileName; }
    // The subtitle file the cues were read from, when there is one.
    const std::optional<QString>& path() const { return m_path; }
    void setName(const std::optional<QString>& name);
    void setFileName(const std::optional<QString>& fileName);
    void setPath(const std::optional<QString>& path);

    static QString noSubtitleText() { return QStringLiteral("NO SUBTITLE SELECTED"); }
    static QString noFileText() { return QStringLiteral("NO FILE SELECTED"); }
    QString shownName() const { return m_name.value_or(noSubtitleText()); }
    QString shownFileName() const { return m_fileName.value_or(noFileText()); }

signals:
    // openDocument() is about to push its step.
    void documentOpening();
    // Before replaceCues()/replaceDocument() change anything.
    void cuesAboutToBeReplaced();
    void cuesReplaced();
    void cueChanged(int index);
    // Several cues changed at once (rows in ascending order).
    void cuesChanged(const QList<int>& rows);
    // Around insertCues(): rows first..last are about to exist, then exist.
    void cuesAboutToBeInserted(int first, int last);
    void cuesInserted(int first, int last);
    void cuesAboutToBeRemoved(int first, int last);
    void cuesRemoved(int first, int last);
    void currentIndexChanged(int index);
    void nearestIndexChanged(int index);
    void identityChanged();

private:
    struct SearchResult {
        int hit = -1;
        int lo = 0;
    };
    SearchResult search(Duration t) const;
    void pushStep(class QUndoCommand* command);
    int pushMove(int i, SubtitleItem cue, const QString& text);

    SubtitleList m_cues;
    int m_currentIndex = -1;
    int m_nearestIndex = -1;
    std::optional<QString> m_name;
    std::optional<QString> m_fileName;
    std::optional<QString> m_path;
    QUndoStack m_undoStack;
};
