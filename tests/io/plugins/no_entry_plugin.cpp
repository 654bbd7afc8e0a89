// Test library without a plug-in entry point.
extern "C" __attribute__((visibility("default"))) int NotAnEntry() { return 1; }
