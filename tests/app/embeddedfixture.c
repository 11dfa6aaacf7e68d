/* A tiny shared library that the embedded-library tests carry as a resource. */
__attribute__((visibility("default"))) int orvato_fixture_answer(void) { return 42; }
