#include "main/AppMain.h"

#include "engine/core/FfmpegProcessRunner.h"
#include "platform/PluginRegistrant.h"
#include "platform/core/ErrorGuard.h"
#include "platform/core/Services.h"
#include "shell/RootView.h"
#include "platform/core/AppFonts.h"

#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace {
QCoro::Task<void> startApplication(QPointer<QWidget> hostView)
{
    co_await loadBundledAppFonts();
    if (!hostView)
        co_return;
    QLayout* layout = hostView->layout();
    if (!layout) {
        layout = new QVBoxLayout(hostView);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(new RootView(hostView));
}
} // namespace

void tessalyAppMain(QWidget* hostView)
{
    try {
        registerCoreServices();
        PluginRegistrant::registerAll();
        registerFfmpegRunner();
        // Services implemented outside the platform area (the FFmpeg runner,
        // the video player) register themselves here as well.
        startGuarded(startApplication(hostView));
    } catch (...) {
        logGlobalError(std::current_exception());
    }
}
