#include "document/core/HistoryOps.h"

#include "document/core/History.h"
#include "document/core/SubtitleDocumentOps.h"
#include "shell/core/HomeScreenState.h"
#include "shell/core/SettingsStore.h"

#include <QDebug>

#include <exception>

void HistoryOps::_saveToHistory(const QString& name, const QString& content)
{
    if (!saveHistoryRecord(_state.historyEntries, name, content, _state.subtitleName))
        return;
    _state.redraw();
    persist();
}

void HistoryOps::removeEntry(int i)
{
    if (i < 0 || i >= _state.historyEntries.size())
        return;
    _state.historyEntries.removeAt(i);
    _state.redraw();
    persist();
}

QString HistoryOps::_subtitleHistoryContent()
{
    return SubtitleDocumentOps(_state)._generateCurrentSubtitleContent(QStringLiteral("SRT"));
}

void HistoryOps::persist()
{
    try {
        SettingsStore(_state).saveHistoryText(encodeHistory(_state.historyEntries));
    } catch (const std::exception& e) {
        qWarning().noquote() << "History save failed: " + QString::fromUtf8(e.what());
    }
}
