#pragma once
// The folder exports, transcriptions and burned videos are written to.

#include <QObject>
#include <QString>

class OutputFolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Empty until the stored or default folder has been read.
    const QString& path() const { return m_path; }
    QString shownPath() const { return m_path.isEmpty() ? QStringLiteral("N/A") : m_path; }
    void setPath(const QString& path)
    {
        if (path == m_path)
            return;
        m_path = path;
        emit changed();
    }

signals:
    void changed();

private:
    QString m_path;
};
