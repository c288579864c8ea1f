#pragma once
// The six chat providers: their display names, public API hosts and models.
// Host and model of each provider are preferences ("ai_host_<id>",
// "ai_model_<id>") so that a retired model can be replaced without a new
// release and tests can point a provider at a local server.

#include <QList>
#include <QString>

#include <optional>

struct AiProviderInfo {
    QString name;          // display name offered in the drawer's provider menu
    QString id;            // short id used in the preference keys
    QString defaultHost;   // scheme and host of the provider's public API
    QString defaultModel;  // model sent when the preference is absent or blank
};

// In the order of the drawer's provider menu.
const QList<AiProviderInfo>& aiProviderTable();
// nullptr for a name outside the table.
const AiProviderInfo* aiProviderByName(const QString& name);
// nullptr for an id outside the table.
const AiProviderInfo* aiProviderById(const QString& id);
// The display name of a provider id, for messages and buttons (the id itself
// when it is not in the table).
QString aiProviderName(const QString& id);

QString aiHostPreferenceKey(const AiProviderInfo& provider);   // "ai_host_<id>"
QString aiModelPreferenceKey(const AiProviderInfo& provider);  // "ai_model_<id>"

// The stored value, trimmed, or the default when absent, blank or when no
// preference store is registered.
QString aiProviderHost(const AiProviderInfo& provider);
QString aiProviderModel(const AiProviderInfo& provider);
// Stores the model (blank removes the key, so the default applies again).
void setAiProviderModel(const AiProviderInfo& provider, const QString& model);

// The cloud transcription model ("ai_transcription_model_<id>"), for the
// providers that transcribe (OpenAI, Groq): the stored value or the default.
QString aiTranscriptionModelPreferenceKey(const AiProviderInfo& provider);
QString defaultAiTranscriptionModel(const AiProviderInfo& provider);
QString aiTranscriptionModel(const AiProviderInfo& provider);

// True for "localhost" and loopback addresses.
bool isLoopbackHost(const QString& host);
// The base address from a provider's host setting: https anywhere, plain http
// only to this machine (a key or a video must not cross a network in clear).
std::optional<QString> aiProviderBaseAddress(const QString& hostSetting);
