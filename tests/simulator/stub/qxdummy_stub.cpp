// Only its file name matters: the settings look the install folder up through it.
extern "C" __attribute__((visibility("default"))) int QxDummyStub() { return 0; }
