#pragma once
// The subtitle document: the cues, which one is active at the play head, and
// the document's file name and path. Every change goes through its methods,
// which say what changed through the signals below.

#include "document/core/SubtitleItem.h"

#include <QObject>
#include <QString>

#include <optional>

class SubtitleDocument : public QObject {
    Q_OBJECT
public:
    explicit SubtitleDocument(QObject* parent = nullptr);

    const SubtitleList& cues() const { return m_cues; }
    int count() const { return int(m_cues.size()); }
    bool isEmpty() const { return m_cues.isEmpty(); }
    bool contains(int index) const { return index >= 0 && index < m_cues.size(); }
    const SubtitleItem& cue(int index) const { return m_cues.at(index); }

    // Replaces every cue (a newly read document); the current cue becomes the
    // first one.
    void replaceCues(SubtitleList cues);
    // Replaces cue `index`.
    void setCue(int index, SubtitleItem cue);
    // Inserts a cue at `position` (clamped) and returns where it went.
    int insertCue(int position, SubtitleItem cue);
    // Sets every cue's number to its 1-based position.
    void renumber();

    // The cue the play head is in (-1: none) and the one nearest to it.
    int currentIndex() const { return m_currentIndex; }
    int nearestIndex() const { return m_nearestIndex; }
    void setCurrentIndex(int index);
    void setNearestIndex(int index);
    // The cue whose interval (both ends inclusive) contains t, or -1.
    int activeIndexAt(Duration t) const;
    // The cue containing t, else the next one (clamped), or -1 when empty.
    int nearestIndexAt(Duration t) const;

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
    void cuesReplaced();
    void cueChanged(int index);
    void cueInserted(int index);
    void currentIndexChanged(int index);
    void nearestIndexChanged(int index);
    void identityChanged();

private:
    struct SearchResult {
        int hit = -1;
        int lo = 0;
    };
    SearchResult search(Duration t) const;

    SubtitleList m_cues;
    int m_currentIndex = -1;
    int m_nearestIndex = -1;
    std::optional<QString> m_name;
    std::optional<QString> m_fileName;
    std::optional<QString> m_path;
};
