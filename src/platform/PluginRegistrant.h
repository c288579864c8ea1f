#pragma once
// Registers the application's platform services at start-up, before anything
// uses them: file picker, application folders, preference store, URL opener,
// video player and screen wake lock, in this order, then the credential store.
// Each registration is attempted on its own; one that fails is logged and the
// others still run.

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class PluginRegistrant {
public:
    using Step = std::pair<QString, std::function<void()>>;

    // Registers the services; a file picker already in place (a test's fake) is kept.
    static void registerAll();
    // Runs the steps in order; a step that throws is logged as
    // "Plugin registration failed: <name>: <error>". Returns how many succeeded.
    static int runSteps(const std::vector<Step>& steps);
    // The names of the steps registerAll() runs, in order.
    static QStringList stepNames();

private:
    static std::vector<Step> steps();
};
