#pragma once
// The one way short confirmations and errors reach the user: parts say what
// happened here, the window shows it.

#include <QObject>
#include <QString>

// Confirmations go away by themselves; errors stay longer and can be dismissed.
enum class MessageKind { Info, Error };

class UserMessages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void info(const QString& text) { emit message(text, MessageKind::Info); }
    // A failure, said in words: stays on screen longer than a confirmation.
    void error(const QString& text) { emit message(text, MessageKind::Error); }

signals:
    void message(const QString& text, MessageKind kind);
};
