// The Patcher program: everything it does lives in libPatcher.so.

extern "C" int PatcherMain(int argc, char **argv);

int main(int argc, char **argv)
{
    return PatcherMain(argc, argv);
}
