#pragma once
// Frames the video decoder delivered and frames drawn on screen, counted for
// the whole process. With TESSALY_FPS_LOG=1 in the environment one line a
// second goes to stderr, exactly "fps received=N shown=M", for users and
// benchmarks to read.

class FrameRateLog {
public:
    // Safe from any thread.
    static void frameReceived();
    static void frameShown();
    // Starts the once-a-second line when TESSALY_FPS_LOG=1; call on the GUI
    // thread once an application object exists. Later calls do nothing.
    static void start();
    static bool enabled();
};
