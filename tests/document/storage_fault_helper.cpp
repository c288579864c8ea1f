// Runs one storage operation in a process of its own, so the storage fault
// tests can kill it half-way or run it under a file size limit.
//
//   storage_fault_helper autosave-loop <folder> <id> <cues> <first version>
//       autosaves version after version until killed; prints "saved <v>"
//   storage_fault_helper autosave <folder> <id> <cues> <version>
//   storage_fault_helper save <path> <cues> <version>
//   storage_fault_helper recent <folder> <key> <cues> <version>
//   storage_fault_helper migrate <folder> <preferences.ini>
//
// The one-shot modes print "ok" or the error message and exit 0 or 1.

#include "StorageFixture.h"

#include "document/core/Autosave.h"
#include "document/core/DocumentFile.h"
#include "document/core/RecentDocuments.h"

#include <QCoreApplication>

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
    if (mode == "recent" && args.size() == 5) {
        SubtitleList cues = storage_fixture::makeDocument(args[3].toInt(), args[4].toInt());
        RecentDocuments store(args[1]);
        return report(store.put(args[2], QStringLiteral("burmese.srt"), generateSubtitleContent(cues, "SRT")).result());
    }
    if (mode == "migrate" && args.size() == 3)
        return report(RecentDocuments(args[1]).migrateLegacyHistory(args[2]));
    std::fprintf(stderr, "usage: see storage_fault_helper.cpp\n");
    return 2;
}
