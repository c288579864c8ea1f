#pragma once
// Keeps every line the program logs while started, and still passes each on
// to the handler that was installed before, so failures stay readable.

#include <QStringList>
#include <QtGlobal>

namespace LogCapture {

namespace detail {
inline QStringList lines;
inline QtMessageHandler previous = nullptr;
inline void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    lines << text;
    if (previous)
        previous(type, context, text);
}
} // namespace detail

inline QStringList& lines() { return detail::lines; }
inline void start() { detail::previous = qInstallMessageHandler(detail::handle); }
inline void stop() { qInstallMessageHandler(detail::previous); }

} // namespace LogCapture
