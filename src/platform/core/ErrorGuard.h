#pragma once
// The last line of defence against errors nothing else caught. Such an error is
// written to the debug log as "Global Error Captured: <error>" and the
// application keeps running. Event handlers and slots are covered by the
// application object (TessalyApplication::notify); coroutines that nobody
// awaits must be started with startGuarded(), otherwise what they throw is lost.

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <utility>

inline constexpr const char* globalErrorPrefix = "Global Error Captured: ";

// Logs "Global Error Captured: " followed by the text.
void logGlobalError(const QString& errorText);
// Logs the exception (std::exception's what(), or a generic text for anything else).
void logGlobalError(std::exception_ptr error);
// The error text of an exception, as used in log lines.
QString errorText(std::exception_ptr error);

namespace detail {
template <typename T>
QCoro::Task<void> guardedRun(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (...) {
        logGlobalError(std::current_exception());
    }
}
} // namespace detail

// Starts a coroutine without waiting for it; whatever it throws is logged by
// the global guard instead of being dropped.
template <typename T>
void startGuarded(QCoro::Task<T>&& task)
{
    // The wrapper runs eagerly up to its first suspension and frees itself when done.
    [[maybe_unused]] auto running = detail::guardedRun<T>(std::move(task));
}
