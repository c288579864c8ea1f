#pragma once
// A window with the video area at the top, as the home screen lays it out,
// for the tests that play real files in it.

#include "preview/VideoArea.h"
#include "shell/WindowPlayback.h"
#include "shell/core/AppContext.h"

#include <QVBoxLayout>
#include <QWidget>

namespace tessaly_test {

struct VideoAreaWindow {
    QWidget* window = nullptr;  // owns the other two
    AppContext* state = nullptr;
    VideoArea* area = nullptr;
};

// `fill`: the area takes all the window's height, else its own.
inline VideoAreaWindow showVideoAreaWindow(bool fill = false)
{
    VideoAreaWindow w;
    w.window = new QWidget;
    w.window->resize(800, 600);
    w.state = new AppContext(w.window);
    auto* layout = new QVBoxLayout(w.window);
    layout->setContentsMargins(0, 0, 0, 0);
    w.area = new VideoArea(w.state->previewParts(), videoPlaybackOf(*w.state), w.window);
    layout->addWidget(w.area, fill ? 1 : 0);
    if (!fill)
        layout->addStretch(1);
    w.window->show();
    return w;
}

} // namespace tessaly_test
