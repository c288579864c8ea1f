#pragma once
// Writing the cue list as an SRT, WebVTT, plain-text or ASS file into the output
// folder, and choosing that folder. The same export entry point starts the
// video export ("MERGE VIDEO") once that is registered.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

class AppContext;

class TextExportOps {
public:
    explicit TextExportOps(AppContext& state) : _state(state) {}

    static constexpr const char* mergeVideoFormat = "MERGE VIDEO";
    // Written in the current subtitle style, for other subtitle editors.
    static constexpr const char* assFormat = "ASS";

    // The video export, registered by the export area. While none is
    // registered the export dialog offers only the text formats.
    using VideoExportRunner = std::function<QCoro::Task<void>(AppContext&)>;
    static void setVideoExportRunner(VideoExportRunner runner);
    static bool hasVideoExportRunner();

    // The choices of the export dialog, in order.
    static QStringList exportFormats();

    // Performs an export of the given format ("SRT", "VTT", "TXT", "ASS" or "MERGE VIDEO").
    QCoro::Task<void> _executeExport(QString format);
    // Lets the user choose the output folder.
    QCoro::Task<void> _pickSavePath();

    // savePath + "/" + base + "_PRO." + extension.
    QString exportFilePath(const QString& format) const;

private:
    AppContext& _state;
};
