// A small loadable module for the library loader tests: one exported entry, found by name.
extern "C" __attribute__((visibility("default"))) int platformTestEntry(int value)
{
    return value * 2 + 2;
}
