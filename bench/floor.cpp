// The floor for the benchmark: the least work that reading a word and writing it back
// can take. Reads all of standard input with read(2) into a growing buffer, then writes
// its first word with write(2).

#include <cstdlib>
#include <unistd.h>

static bool blank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int main()
{
    size_t capacity = 1 << 16, size = 0;
    char *buf = static_cast<char *>(std::malloc(capacity));
    for (;;) {
        if (size == capacity) {
            capacity *= 2;
            buf = static_cast<char *>(std::realloc(buf, capacity));
        }
        if (buf == nullptr)
            return 1;
        ssize_t n = read(0, buf + size, capacity - size);
        if (n <= 0)
            break;
        size += static_cast<size_t>(n);
    }
    size_t start = 0;
    while (start < size && blank(buf[start]))
        ++start;
    size_t end = start;
    while (end < size && !blank(buf[end]))
        ++end;
    for (size_t at = start; at < end;) {
        ssize_t n = write(1, buf + at, end - at);
        if (n <= 0)
            return 1;
        at += static_cast<size_t>(n);
    }
    return 0;
}
