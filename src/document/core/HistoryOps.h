#pragma once
// The home screen's document history: records {"name", "content"} kept in
// historyEntries and stored in full, as one JSON array, under the preference
// key "master_db_final" on every change.

#include <QString>

class HomeScreenState;

class HistoryOps {
public:
    static constexpr const char* storageKey = "master_db_final";

    explicit HistoryOps(HomeScreenState& state) : _state(state) {}

    // Adds a record (at the front) or replaces the content of the record with
    // the same name, then stores the whole history. Empty content or an empty
    // name writes nothing.
    void _saveToHistory(const QString& name, const QString& content);

    // Removes record i and stores the whole history.
    void removeEntry(int i);

    // SRT form of the current document.
    QString _subtitleHistoryContent();

    // Stores historyEntries under "master_db_final". A failed write is only logged.
    void persist();

    // Convenience for callers that do not wait.
    static void saveToHistoryDetached(HomeScreenState& state, const QString& name, const QString& content)
    {
        HistoryOps(state)._saveToHistory(name, content);
    }

private:
    HomeScreenState& _state;
};
