// Nothing but a loadable file for the tracked-handle tests.
extern "C" __attribute__((visibility("default"))) int PhTestValue() { return 910; }
