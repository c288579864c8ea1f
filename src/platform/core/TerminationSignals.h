#pragma once
// SIGTERM and SIGINT (what `timeout`, a supervisor, a logout or Ctrl+C send)
// as a Qt signal, so the window and the commands can end their work cleanly:
// children stopped, temporary files removed, the autosave kept. The handler
// itself only writes to a pipe; the notifier delivers the signal in the event
// loop. A second signal, or a clean end that takes longer than
// hardStopSeconds, ends the process at once.

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>


class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned hardStopSeconds = 20;

    static TerminationSignals& instance();

    // Installs the handlers (once; later calls do nothing). Needs the
    // application object.
    void install();
    // The signal received (SIGTERM, SIGINT), or 0.
    static int received();
    // "SIGTERM", "SIGINT".
    static QString name(int signal);
    // The shell's convention: 128 + the signal's number.
    static int exitCode(int signal) { return 128 + signal; }

signals:
    void terminationRequested(int signal);

private:
    TerminationSignals() = default;
    void readPipe();

    QPointer<QSocketNotifier> m_notifier;
};

// For QProcess::setChildProcessModifier, run in the child between fork and
// exec: the child gets SIGKILL when the application ends, however it ends (a
// SIGKILL included). The kernel ties it to the thread that starts the child:
// start it from a thread that outlives the child.
void dieWithParent();
