#pragma once
// The documents worked on before: records {"name", "content"}, newest first,
// kept in the preference store as one JSON array.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class DocumentHistory : public QObject {
    Q_OBJECT
public:
    static constexpr const char* storageKey = "master_db_final";

    using QObject::QObject;

    const QList<QVariantMap>& entries() const { return m_entries; }
    // Replaces the records (at start-up, from the store); does not write.
    void setEntries(QList<QVariantMap> entries);

    // Adds a record (at the front) or replaces the content of the record with
    // the same name, then stores the whole history. Empty content or an empty
    // name writes nothing. `documentName` names a video's record.
    void save(const QString& name, const QString& content, const QString& documentName);
    // Removes record i and stores the whole history.
    void removeEntry(int i);

    // Reads the stored history (an unreadable one gives an empty history).
    void load();

signals:
    void entriesChanged();

private:
    // Writes the whole history; a failed write is only logged.
    void persist();

    QList<QVariantMap> m_entries;
};
