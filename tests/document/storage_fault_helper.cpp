// Runs one storage operation in a process of its own, so the storage fault
// tests can kill it half-way or run it under a file size limit.
//
//   storage_fault_helper autosave-loop <folder> <id> <cues> <first version>
//       autosaves version after version until killed; prints "saved <v>"
//   storage_fault_helper autosave <folder> <id> <cues> <version>
//   storage_fault_helper save <path> <cues> <version>
//   storage_fault_helper recent <folder> <path> <cues> <version>
//       the document at <path> recorded in the history as the window does
//       after an edit; prints what the user is told
//   storage_fault_helper migrate <folder> <preferences.ini>
//   storage_fault_helper edit-loop <folder> <cues> <first version>
//       the window's wiring: a document edited version after version, each
//       edit written by its autosave; prints "saved <v>" until killed
//   storage_fault_helper edit <folder> <cues> <version>
//       restores what the folder holds (if anything), replaces the cues with
//       the version and waits for its autosave; prints what the user is told
//
// The one-shot modes print "ok" or the error message and exit 0 or 1.

#include "StorageFixture.h"

#include "document/core/Autosave.h"
#include "document/core/DocumentAutosave.h"
#include "document/core/DocumentFile.h"
#include "document/core/DocumentHistory.h"
#include "document/core/RecentDocuments.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "support/TaskWait.h"

#include <cstdio>

namespace {
int report(const WriteResult& result)
{
    std::printf("%s\n", result.ok ? "ok" : qPrintable(result.message));
    std::fflush(stdout);
    return result.ok ? 0 : 1;
}

int autosaveLoop(Autosave& autosave, int cues, int version)
{
    QObject::connect(
        &autosave, &Autosave::saveFailed, &autosave,
        [](const QString&, const QString& message) { std::printf("failed %s\n", qPrintable(message)); },
        Qt::DirectConnection);
    for (;; ++version) {
        autosave.documentChanged(storage_fixture::makeDocument(cues, version));
        autosave.flush();
        autosave.waitForWrites();
        std::printf("saved %d\n", version);
        std::fflush(stdout);
    }
}

int autosaveOnce(Autosave& autosave, int cues, int version)
{
    WriteResult result;
    QObject::connect(
        &autosave, &Autosave::saveFailed, &autosave,
        [&result](const QString&, const QString& message) { result = WriteResult::failure(message); },
        Qt::DirectConnection);
    autosave.documentChanged(storage_fixture::makeDocument(cues, version));
    autosave.flush();
    autosave.waitForWrites();
    return report(result);
}
// Each autosave written is followed by the next edit, so the file holds
// version v once "saved v" is printed.
int editLoop(const QString& folder, int cues, int version)
{
    SubtitleDocument document;
    UserMessages messages;
    Autosave autosave(folder);
    autosave.setDelays(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    DocumentAutosave wiring(document, autosave, messages);
    QObject::connect(&messages, &UserMessages::message, [](const QString& text) {
        std::printf("failed %s\n", qPrintable(text));
        std::fflush(stdout);
    });
    const QString first = storage_fixture::lines().first();
    document.openDocument(storage_fixture::makeDocument(cues, version), {"ဇာတ်ကား.srt", "ဇာတ်ကား.srt", {}});
    QObject::connect(&autosave, &Autosave::saved, &document, [&] {
        std::printf("saved %d\n", version);
        std::fflush(stdout);
        ++version;
        document.editText(0, first + QStringLiteral(" v") + QString::number(version));
    });
    return QCoreApplication::exec();
}

class AlwaysRestore : public RecoveryQuestion {
public:
    RecoveryChoice ask(const AutosaveInfo&) override { return RecoveryChoice::Restore; }
};

int editOnce(const QString& folder, int cues, int version)
{
    SubtitleDocument document;
    UserMessages messages;
    Autosave autosave(folder);
    DocumentAutosave wiring(document, autosave, messages);
    QStringList told;
    QObject::connect(&messages, &UserMessages::message, [&](const QString& text) { told << text; });
    AlwaysRestore restore;
    tessaly_test::awaitTask(wiring.offerRecovery(restore));
    document.openDocument(storage_fixture::makeDocument(cues, version), {"burmese.srt", "burmese.srt", {}});
    autosave.flush();
    autosave.waitForWrites();
    QCoreApplication::processEvents();  // the queued outcome of the write
    std::printf("%s\n", told.isEmpty() ? "ok" : qPrintable(told.join(u'\n')));
    std::fflush(stdout);
    // Not a clean close: what was written stays for the next run.
    std::_Exit(told.isEmpty() ? 0 : 1);
}
int recordInHistory(const QString& folder, const QString& path, int cues, int version)
{
    SubtitleDocument document;
    UserMessages messages;
    RecentDocuments store(folder);
    DocumentHistory history(document, store, messages);
    QStringList told;
    QObject::connect(&messages, &UserMessages::message, [&](const QString& text) { told << text; });
    const QString name = QFileInfo(path).fileName();
    document.openDocument(storage_fixture::makeDocument(cues, version), {name, name, path});
    history.recordDocument();
    history.flush();
    QCoreApplication::processEvents();  // the queued outcome of the write
    std::printf("%s\n", told.isEmpty() ? "ok" : qPrintable(told.join(u'\n')));
    std::fflush(stdout);
    return told.isEmpty() ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if ((mode == "autosave-loop" || mode == "autosave") && args.size() == 5) {
        Autosave autosave(args[1]);
        autosave.setDocument({args[2], QStringLiteral("ဇာတ်ကား.srt"), QStringLiteral("/films/ဇာတ်ကား.srt")});
        return mode == "autosave" ? autosaveOnce(autosave, args[3].toInt(), args[4].toInt())
                                  : autosaveLoop(autosave, args[3].toInt(), args[4].toInt());
    }
    if (mode == "save" && args.size() == 4)
        return report(saveDocument(args[1], storage_fixture::makeDocument(args[2].toInt(), args[3].toInt())));
    if (mode == "recent" && args.size() == 5)
        return recordInHistory(args[1], args[2], args[3].toInt(), args[4].toInt());
    if (mode == "edit-loop" && args.size() == 4)
        return editLoop(args[1], args[2].toInt(), args[3].toInt());
    if (mode == "edit" && args.size() == 4)
        return editOnce(args[1], args[2].toInt(), args[3].toInt());
    if (mode == "migrate" && args.size() == 3)
        return report(RecentDocuments(args[1]).migrateLegacyHistory(args[2]));
    std::fprintf(stderr, "usage: see storage_fault_helper.cpp\n");
    return 2;
}
