#include "platform/core/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> receivedSignal{0};
// Read in a child after fork, where it still holds the parent's id.
const pid_t startingProcess = ::getpid();
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int signal)
{
    // Only async-signal-safe calls here.
    if (receivedSignal.exchange(signal) != 0)
        _exit(128 + signal);
    alarm(TerminationSignals::hardStopSeconds);  // SIGALRM's default action ends the process
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

TerminationSignals& TerminationSignals::instance()
{
    static TerminationSignals one;
    return one;
}

void TerminationSignals::install()
{
    if (m_notifier || !QCoreApplication::instance())
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    // Owned by the application, so it goes before the event dispatcher does.
    m_notifier = new QSocketNotifier(qintptr(signalPipe[0]), QSocketNotifier::Read, QCoreApplication::instance());
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int TerminationSignals::received()
{
    return receivedSignal.load();
}

QString TerminationSignals::name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

void TerminationSignals::readPipe()
{
    char byte = 0;
    if (::read(signalPipe[0], &byte, 1) != 1 || !m_notifier)
        return;
    // Once: a second signal does not come back here (the handler ends the process).
    m_notifier->setEnabled(false);
    emit terminationRequested(int(byte));
}

void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the line above ran: the child was
    // then handed to another process.
    if (::getppid() != startingProcess)
        _exit(127);
}
