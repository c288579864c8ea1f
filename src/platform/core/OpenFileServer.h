#pragma once
// How files opened from the desktop reach the open-file channel
// ("com.orvane.tessaly/openfile", method "openFile" with a full path):
//  - paths on the program's command line,
//  - files dropped on the window (the host window calls deliver()),
//  - paths given to a second launch, which hands them to the running instance
//    over a local socket named after the channel and exits.
// The socket lives in the user's private runtime folder (or a private 0700
// folder of the user's when the session has none) and is named per display,
// so a launch only ever reaches the same user's instance on the same display.

#include <QObject>
#include <QStringList>

class QLocalServer;

class OpenFileServer : public QObject {
    Q_OBJECT
public:
    explicit OpenFileServer(QObject* parent = nullptr);
    ~OpenFileServer() override;

    // Full path of the socket: <runtime folder>/com.orvane.tessaly.openfile-<display>;
    // empty when no private folder can be had (then every launch is its own instance).
    static QString socketPath();

    // Second launch: sends the paths (possibly none) to the running instance.
    // True when an instance took them; false when none is running.
    static bool forwardToRunningInstance(const QStringList& paths, int timeoutMs = 2000);

    // The file paths among program arguments (the program name and options
    // starting with '-' are skipped), made absolute against the current folder.
    static QStringList pathsFromArguments(const QStringList& arguments);

    // Sends each path to the open-file channel as "openFile".
    static void deliver(const QStringList& paths);

    // First launch: starts answering second launches (removes a stale socket).
    bool listen();
    bool isListening() const;

signals:
    // A second launch happened (with or without paths): bring the window forward.
    void activationRequested();

private:
    void accept();

    QLocalServer* _server;
};
