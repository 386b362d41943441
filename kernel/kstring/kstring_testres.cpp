// The string tables of kstring_test.rc are this module's only content.
extern "C" __attribute__((visibility("default"))) int KStrTestResources() { return 0; }
