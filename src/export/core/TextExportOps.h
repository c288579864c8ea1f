#pragma once
// Writing the cue list as an SRT, WebVTT, plain-text or ASS file into the output
// folder, and choosing that folder. The same export entry point starts the
// video export ("MERGE VIDEO") once that is registered.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

#include "document/core/DocumentHistory.h"
#include "document/core/SubtitleDocument.h"
#include "platform/core/OutputFolder.h"
#include "platform/core/UserMessages.h"
#include "preview/core/StyleSettings.h"

// The parts an export reads and reports to.
struct TextExportParts {
    SubtitleDocument& document;
    DocumentHistory& history;
    OutputFolder& outputFolder;
    UserMessages& messages;
    const StyleSettings& style;
};

class TextExportOps {
public:
    // `videoExport` runs "MERGE VIDEO"; without it only the text formats are offered.
    using VideoExport = std::function<QCoro::Task<void>()>;
    explicit TextExportOps(TextExportParts parts, VideoExport videoExport = {})
        : m_parts(parts), m_videoExport(std::move(videoExport))
    {
    }

    static constexpr const char* mergeVideoFormat = "MERGE VIDEO";
    // Written in the current subtitle style, for other subtitle editors.
    static constexpr const char* assFormat = "ASS";

    // The choices of the export dialog, in order.
    QStringList exportFormats() const;

    // Performs an export of the given format ("SRT", "VTT", "TXT", "ASS" or "MERGE VIDEO").
    QCoro::Task<void> executeExport(QString format);
    // Lets the user choose the output folder.
    QCoro::Task<void> pickSavePath();

    // The output folder + "/" + base + "_PRO." + extension.
    QString exportFilePath(const QString& format) const;

private:
    TextExportParts m_parts;
    VideoExport m_videoExport;
};
