// tessaly_core gathers the widget-free libraries of every area; see
// cmake/Tessaly.cmake. This file only gives the archive a member of its own.
namespace tessaly_core_anchor { int version() { return 1; } }
