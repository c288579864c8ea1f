#pragma once
// The drawer's "Speech language" control: "Auto-detect" (the default) or the
// language spoken in the video, which transcription passes to whisper-cli and
// to the cloud services. The choice is stored at once as a language code.

#include <QWidget>

class QComboBox;

class SpeechLanguageSetting : public QWidget {
    Q_OBJECT
public:
    // menu: the drawer's styled menu to fill (a plain one when null). A
    // choice that could not be stored is told by the store's write listener.
    explicit SpeechLanguageSetting(QComboBox* menu = nullptr, QWidget* parent = nullptr);

    QComboBox* menu() const { return _menu; }
    QString code() const;
    // Shows the stored choice again (after a change made elsewhere).
    void reload();

signals:
    void speechLanguageChanged(const QString& code);

private:
    QComboBox* _menu = nullptr;
};
