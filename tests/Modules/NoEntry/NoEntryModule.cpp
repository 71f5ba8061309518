// A shared object that is no module: it lacks the registration entry.
extern "C" __attribute__((visibility("default"))) int NotAModule()
{
    return 0;
}
