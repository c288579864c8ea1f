#include "document/core/DocumentHistory.h"

#include "document/core/History.h"
#include "platform/core/Services.h"

#include <QDebug>

#include <exception>

void DocumentHistory::setEntries(QList<QVariantMap> entries)
{
    m_entries = std::move(entries);
    emit entriesChanged();
}

void DocumentHistory::save(const QString& name, const QString& content, const QString& documentName)
{
    if (!saveHistoryRecord(m_entries, name, content, documentName))
        return;
    emit entriesChanged();
    persist();
}

void DocumentHistory::removeEntry(int i)
{
    if (i < 0 || i >= m_entries.size())
        return;
    m_entries.removeAt(i);
    emit entriesChanged();
    persist();
}

void DocumentHistory::load()
{
    setEntries(decodeHistory(Services::preferences().getString(QLatin1String(storageKey)).value_or(QString())));
}

void DocumentHistory::persist()
{
    try {
        Preferences& preferences = Services::preferences();
        preferences.setString(QLatin1String(storageKey), encodeHistory(m_entries));
        preferences.sync();
    } catch (const std::exception& e) {
        qWarning().noquote() << "History save failed: " + QString::fromUtf8(e.what());
    }
}
