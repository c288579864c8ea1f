/*
 * Fills a combo box with the speech languages, each carrying its code as item data, and shows the
 * stored preference on construction and on each reload(). When the user picks an entry, the code
 * is written to the stored preferences, synced in the background and announced through
 * speechLanguageChanged.
 */
#include "ai/SpeechLanguageSetting.h"

#include "ai/core/SpeechLanguage.h"
#include "platform/core/PreferenceSchema.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

// With a null menu a fresh QComboBox is made, and adding it to this widget's layout parents it.
SpeechLanguageSetting::SpeechLanguageSetting(QComboBox* menu, QWidget* parent)
    : QWidget(parent), _menu(menu ? menu : new QComboBox)
{
    setObjectName(QStringLiteral("speechLanguageSetting"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_menu);
    // A name the caller already gave the menu is kept.
    if (_menu->objectName().isEmpty())
        _menu->setObjectName(QStringLiteral("SPEECH LANGUAGE"));
    _menu->setAccessibleName(QStringLiteral("Speech language"));
    for (const SpeechLanguage& language : speechLanguages())
        _menu->addItem(language.name, language.code);
    reload();
    // activated fires only on user choice, not on setCurrentIndex, so reload() never writes the
    // preference back.
    connect(_menu, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        const QString chosen = _menu->itemData(index).toString();
        PreferenceValues stored = storedPreferences();
        stored.setText(PreferenceKey::SpeechLanguage, chosen);
        stored.syncInBackground();
        emit speechLanguageChanged(chosen);
    });
}

QString SpeechLanguageSetting::code() const
{
    return _menu->currentData().toString();
}

void SpeechLanguageSetting::reload()
{
    const QSignalBlocker quiet(_menu);
    const int index = _menu->findData(normalizedSpeechLanguageCode(storedPreferences().text(PreferenceKey::SpeechLanguage)));
    // A stored code missing from the list gives -1, and the first entry is selected instead.
    _menu->setCurrentIndex(std::max(index, 0));
}
