// The resources are compiled in by qt_add_resources; this library only
// carries them to the program and the tests that link it.
