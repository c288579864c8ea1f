#pragma once
// The chat provider, its API key (held in memory; stored only in the
// credential store) and the language cues are translated into.

#include <QObject>
#include <QString>
#include <QStringList>

class AiSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The provider's id (AiProviderInfo::id); its display name is in the table.
    const QString& provider() const { return m_provider; }
    const QString& apiKey() const { return m_apiKey; }
    const QString& targetLanguage() const { return m_targetLanguage; }

    // Takes an id or, as earlier versions stored it, a display name.
    void setProvider(const QString& idOrName);
    void setApiKey(const QString& key) { set(m_apiKey, key); }
    void setTargetLanguage(const QString& language) { set(m_targetLanguage, language); }

    // The ids, in the order of the drawer's provider menu.
    static QStringList providers();
    static QStringList targetLanguages();
    static QString defaultProvider() { return QStringLiteral("gemini"); }
    // The target language's English name is what the prompt names and what is
    // stored; Burmese has prompts of its own.
    static QString burmeseTargetLanguage() { return QStringLiteral("Burmese"); }
    static QString defaultTargetLanguage() { return burmeseTargetLanguage(); }

signals:
    void changed();

private:
    void set(QString& field, const QString& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    QString m_provider = defaultProvider();
    QString m_apiKey;
    QString m_targetLanguage = defaultTargetLanguage();
};
