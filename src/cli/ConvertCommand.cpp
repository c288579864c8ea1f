// velmar_ai_app convert INPUT -o OUTPUT: reads a subtitle or text file as the
// app opens one (any text encoding, Zawgyi Burmese converted to Unicode,
// Myanmar text normalised) and writes it as SRT, WebVTT, ASS or plain text,
// chosen by the output's extension (an ASS script in the saved subtitle
// style). Prints one line naming what was detected.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "document/core/DocumentFile.h"
#include "document/core/SubtitleFileOpener.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/ZawgyiDetector.h"
#include "platform/core/AppFonts.h"
#include "platform/core/SettingsPreferences.h"
#include "preview/core/OverlaySettings.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace {

const QString kCommand = QStringLiteral("convert");

}  // namespace

int runConvertCommand(const QStringList& arguments)
{
    QString input;
    QString output;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("-o") || a == QLatin1String("--output")) {
            if (i + 1 >= arguments.size())
                return commandLineUsageError(kCommand, QStringLiteral("%1 needs a file name").arg(a));
            output = arguments.at(++i);
        } else if (input.isEmpty() && !a.startsWith(u'-')) {
            input = a;
        } else {
            return commandLineUsageError(kCommand, QStringLiteral("unexpected argument %1").arg(a));
        }
    }
    if (input.isEmpty() || output.isEmpty())
        return commandLineUsageError(kCommand, QStringLiteral("needs INPUT and -o OUTPUT"));
    const std::optional<DocumentFormat> format = documentFormatForPath(output);
    if (!format)
        return commandLineUsageError(kCommand, QStringLiteral("the output must end in .srt, .vtt, .ass or .txt"));

    QString error;
    const std::optional<SubtitleFileOpener::Text> text = SubtitleFileOpener::readText(input, &error);
    if (!text)
        return commandLineError(QStringLiteral("cannot read %1").arg(error));

    const SubtitleList cues = parseSubtitleDocument(text->text, QFileInfo(input).fileName());
    SubtitleStyle style;
    if (format == DocumentFormat::Ass) {
        // The style the app would write the script in; a family name a reader can find.
        const OverlaySettings settings =
            OverlaySettings::fromPreferences(SettingsPreferences(SettingsPreferences::defaultLocation()));
        style = settings.subtitle;
        style.fontFamily = fontFamilyOrNull(style.fontFamily).value_or(fontPyidaungsu);
    }
    const QByteArray content = documentContent(cues, *format, style);

    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) < 0 || !file.commit())
        return commandLineError(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));

    QString line = QStringLiteral("%1: %2, %3").arg(QFileInfo(input).fileName(),
                                                   ZawgyiDetector::encodingName(text->burmese), text->encoding);
    if (!text->notice.isEmpty())
        line += QStringLiteral(". ") + text->notice;
    QTextStream(stdout) << line << "\n";
    return 0;
}
