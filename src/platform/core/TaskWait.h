#pragma once
// Blocking waits for a coroutine, for the commands and the tests. Debian's
// QCoro 0.8 QCoro::waitFor never returns when the awaited task throws (the
// exception stays in a helper task nobody awaits, and its nested event loop
// runs for ever); these catch it and hand it back instead.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

// The loop ended before the task did (QCoreApplication::exit, a signal).
struct TaskInterrupted : std::runtime_error {
    TaskInterrupted() : std::runtime_error("stopped before the work was done") {}
};

// How a task ended: its value, or what it threw.
template <typename T>
struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    bool ok() const { return !error; }
    // What it threw, in words (what() of a std::exception).
    QString errorText() const;
};

template <>
struct TaskOutcome<void> {
    std::exception_ptr error;

    bool ok() const { return !error; }
    QString errorText() const;
};

namespace taskwait_detail {

inline QString describe(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Shared with the runner: a loop ended from outside leaves the task running,
// and it may finish after the wait has returned.
template <typename T>
struct WaitState {
    TaskOutcome<T> outcome;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<WaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            state->outcome.value.emplace(co_await task);
    } catch (...) {
        state->outcome.error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace taskwait_detail

template <typename T>
QString TaskOutcome<T>::errorText() const
{
    return taskwait_detail::describe(error);
}

inline QString TaskOutcome<void>::errorText() const
{
    return taskwait_detail::describe(error);
}

// Runs the task to its end in a nested event loop; never throws. When the
// loop is ended from outside first, the outcome holds TaskInterrupted.
template <typename T>
TaskOutcome<T> waitForOutcome(QCoro::Task<T>&& task)
{
    auto state = std::make_shared<taskwait_detail::WaitState<T>>();
    QEventLoop loop;
    // The runner starts at once and may finish before the loop is entered.
    auto runner = taskwait_detail::capture<T>(std::move(task), state);
    if (!state->done) {
        state->loop = &loop;
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        TaskOutcome<T> interrupted;
        interrupted.error = std::make_exception_ptr(TaskInterrupted());
        return interrupted;
    }
    return std::move(state->outcome);
}

// As waitForOutcome, but returns the value and rethrows what the task threw.
template <typename T>
T waitForTask(QCoro::Task<T>&& task)
{
    TaskOutcome<T> outcome = waitForOutcome(std::move(task));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}
