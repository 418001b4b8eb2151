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

// Reports the call if it names the closed stdout, then makes it.
template <typename Result, typename... Arguments>
Result pass(const char *call, FILE *stream, Arguments... arguments)
{
    if (stream != nullptr && stream == closed) {
        const char *const parts[] = {"stdio call on stdout after its fclose: ", call, "\n"};
        for (const char *part : parts)
            if (write(2, part, std::strlen(part)) < 0)
                break;
    }
    auto real = reinterpret_cast<Result (*)(Arguments...)>(dlsym(RTLD_NEXT, call));
    return real(arguments...);
}

} // namespace

extern "C" {

int fclose(FILE *stream)
{
    int result = pass<int>("fclose", stream, stream);
    if (stream == stdout)
        closed = stream;
    return result;
}

int fflush(FILE *stream)
{
    return pass<int>("fflush", stream, stream);
}

size_t fwrite(const void *data, size_t size, size_t count, FILE *stream)
{
    return pass<size_t>("fwrite", stream, data, size, count, stream);
}

int fputs(const char *text, FILE *stream)
{
    return pass<int>("fputs", stream, text, stream);
}

int fputc(int c, FILE *stream)
{
    return pass<int>("fputc", stream, c, stream);
}

int putc(int c, FILE *stream)
{
    return pass<int>("putc", stream, c, stream);
}

wint_t fputwc(wchar_t c, FILE *stream)
{
    return pass<wint_t>("fputwc", stream, c, stream);
}

wint_t putwc(wchar_t c, FILE *stream)
{
    return pass<wint_t>("putwc", stream, c, stream);
}

int fputws(const wchar_t *text, FILE *stream)
{
    return pass<int>("fputws", stream, text, stream);
}
}
