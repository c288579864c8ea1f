#pragma once
// Blocking wait for a coroutine in tests: the app's own wait, which rethrows
// what the task threw instead of leaving the nested event loop running for
// ever as QCoro::waitFor (QCoro 0.8) does.

#include "platform/core/TaskWait.h"

namespace tessaly_test {

template <typename T>
T awaitTask(QCoro::Task<T>&& task)
{
    return waitForTask(std::move(task));
}

} // namespace tessaly_test
