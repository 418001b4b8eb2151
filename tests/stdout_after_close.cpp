// Preloaded into the program under test: once the program has closed stdout, writes a line to
// standard error for every stdio call that still names it.

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <dlfcn.h>
#include <unistd.h>

namespace
{

FILE *closed = nullptr;

void report(FILE *stream, const char *call)
{
    if (stream == nullptr || stream != closed)
        return;
    const char *const parts[] = {"stdio call on stdout after its fclose: ", call, "\n"};
    for (const char *part : parts)
        if (write(2, part, std::strlen(part)) < 0)
            return;
}

template <typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fclose(FILE *stream)
{
    static auto real = next<int (*)(FILE *)>("fclose");
    report(stream, "fclose");
    if (stream == stdout)
        closed = stream;
    return real(stream);
}

int fflush(FILE *stream)
{
    static auto real = next<int (*)(FILE *)>("fflush");
    report(stream, "fflush");
    return real(stream);
}

size_t fwrite(const void *data, size_t size, size_t count, FILE *stream)
{
    static auto real = next<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
    report(stream, "fwrite");
    return real(data, size, count, stream);
}

int fputs(const char *text, FILE *stream)
{
    static auto real = next<int (*)(const char *, FILE *)>("fputs");
    report(stream, "fputs");
    return real(text, stream);
}

int fputc(int c, FILE *stream)
{
    static auto real = next<int (*)(int, FILE *)>("fputc");
    report(stream, "fputc");
    return real(c, stream);
}

int putc(int c, FILE *stream)
{
    static auto real = next<int (*)(int, FILE *)>("putc");
    report(stream, "putc");
    return real(c, stream);
}

wint_t fputwc(wchar_t c, FILE *stream)
{
    static auto real = next<wint_t (*)(wchar_t, FILE *)>("fputwc");
    report(stream, "fputwc");
    return real(c, stream);
}

wint_t putwc(wchar_t c, FILE *stream)
{
    static auto real = next<wint_t (*)(wchar_t, FILE *)>("putwc");
    report(stream, "putwc");
    return real(c, stream);
}

int fputws(const wchar_t *text, FILE *stream)
{
    static auto real = next<int (*)(const wchar_t *, FILE *)>("fputws");
    report(stream, "fputws");
    return real(text, stream);
}
}
