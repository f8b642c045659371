// A stand-in for the Chromium wrapper library, for the sub-process role test: "Init" writes the
// cache folder it was given (UTF-16) and whether it got an instance handle to $FAKE_CEF_INIT_OUT.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void Init(const char16_t *cacheFolder,
                                                            void *instance)
{
    const char *out = std::getenv("FAKE_CEF_INIT_OUT");
    if (!out)
        return;
    std::FILE *f = std::fopen(out, "wb");
    if (!f)
        return;
    std::fputc(instance ? '1' : '0', f);
    for (const char16_t *p = cacheFolder; p && *p; ++p)
        std::fwrite(p, sizeof(char16_t), 1, f);
    std::fclose(f);
}
