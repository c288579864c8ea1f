#pragma once
// A burn draws and compresses thousands of pictures of a few hundred KB, one
// after the other. By default the C library hands such blocks back to the
// system as soon as they are freed, and the next picture touches fresh pages
// again, one page fault per 4 KB: on a virtual machine that was most of the
// cost of drawing a cue. This keeps freed blocks for reuse instead.

class PictureMemory {
public:
    // Once per process; later calls do nothing. Keeps at most a few tens of MB.
    static void keepFreedBlocks();
};
