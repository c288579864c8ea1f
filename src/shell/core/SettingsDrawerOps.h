#pragma once
// What the settings drawer does besides showing controls: the colour menus
// and picker swatches, the font choices and their labels, switching the
// interface font and importing a font file into the documents folder.
// Holds no data of its own; construct it on the spot with the state (the
// coroutines reach the state through a guard, not through the object, so the
// object may go away while they wait).

#include "shell/core/AppContext.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class SettingsDrawerOps {
public:
    explicit SettingsDrawerOps(AppContext& state) : _state(state) {}

    // Menu "Text Color" and menu "Background", name and ARGB, in menu order.
    static const QList<QPair<QString, quint32>>& textColorPalette();
    static const QList<QPair<QString, quint32>>& backgroundColorPalette();
    // The 30 swatches of the colour picker, in order.
    static const QList<quint32>& colorPickerSwatches();
    // The colour with one channel (0 = red, 1 = green, 2 = blue) replaced by
    // the value, rounded and clamped to 0..255, and made opaque.
    static quint32 withChannel(quint32 argb, int channel, double value);
    static int channelOf(quint32 argb, int channel);

    // "NotoSansMyanmar", "Pyidaungsu", "Custom Font" (only with a stored font
    // file or when it is already the chosen family), "System Default".
    QStringList availableFontChoices() const;
    // The imported font's name for "Custom Font" when known, else the choice.
    QString fontChoiceLabel(const QString& choice) const;
    // The menu shows the chosen family when offered, "Pyidaungsu" otherwise.
    QString shownFontChoice() const;

    // Makes the choice the interface font and stores it; "Custom Font"
    // without an imported file asks for one instead.
    QCoro::Task<void> selectFontFamily(QString choice);
    // Copies a font file (.ttf/.otf/.ttc) into the font folder and makes it the
    // interface font; the picker and the file opener end here.
    QCoro::Task<void> importCustomFont(PickedFile picked);

    // The picked name with each run of \ / : * ? " < > | replaced by one "_",
    // then each run of white space by one "_".
    static QString storedFontFileName(const QString& pickedName);
    // Where imported fonts are kept: the application documents folder + "/fonts".
    static QString fontFolder();
    // The text after the last "/" or "\".
    static QString fileNameOfPath(const QString& path);

    static QString wrongFontTypeMessage() { return QStringLiteral("Please choose a .ttf, .otf, or .ttc font file."); }
    static QString unreadableFontMessage() { return QStringLiteral("Could not read selected font."); }
    static QString fontNotSavedMessage() { return QStringLiteral("Could not save selected font."); }
    static QString fontLoadedMessage(const QString& name) { return QStringLiteral("Custom font loaded: ") + name; }

private:
    AppContext& _state;
};
