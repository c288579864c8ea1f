#include "platform/core/OpenFileChannel.h"

#include <QMetaMethod>

#include <utility>

OpenFileChannel& OpenFileChannel::instance()
{
    static OpenFileChannel channel;
    return channel;
}

void OpenFileChannel::invoke(const QString& method, const QVariant& argument)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&OpenFileChannel::methodCall)))
        emit methodCall(method, argument);
    else
        _pending.append({method, argument});
}

QList<QPair<QString, QVariant>> OpenFileChannel::takePending()
{
    return std::exchange(_pending, {});
}
