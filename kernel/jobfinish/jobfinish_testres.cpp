// The string table of jobfinish_test.rc is this module's only content.
extern "C" __attribute__((visibility("default"))) int JfqTestResources() { return 0; }
