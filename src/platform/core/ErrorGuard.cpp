#include "platform/core/ErrorGuard.h"

#include <QDebug>

#include <stdexcept>

QString errorText(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const QString& text) {
        return text;
    } catch (const char* text) {
        return QString::fromUtf8(text);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void logGlobalError(const QString& text)
{
    qDebug().noquote() << QString::fromLatin1(globalErrorPrefix) + text;
}

void logGlobalError(std::exception_ptr error)
{
    logGlobalError(errorText(error));
}
