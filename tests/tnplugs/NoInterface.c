/* A shared object that is not a decoder plug-in: it lacks the entry point. */
__attribute__((visibility("default"))) int NotAPlugin(void)
{
    return 1;
}
