#pragma once
// The named method channel "com.orvane.tessaly/openfile" from the host to the
// application: the host calls invoke("openFile", path); the home screen listens.

#include <QObject>
#include <QString>
#include <QVariant>

class OpenFileChannel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* name = "com.orvane.tessaly/openfile";
    static OpenFileChannel& instance();

    // Delivers a method call to the listeners. Calls made before anyone listens
    // are kept and delivered to the first listener (see takePending()).
    void invoke(const QString& method, const QVariant& argument);
    // Calls that arrived while nobody listened; the caller takes them.
    QList<QPair<QString, QVariant>> takePending();

signals:
    void methodCall(const QString& method, const QVariant& argument);

private:
    QList<QPair<QString, QVariant>> _pending;
};
