// Writes its arguments after the first, each followed by a NUL, to the file
// named by the first; written beside it and renamed, so a reader sees all
// or nothing. Exits with 0, or 2 when it cannot write.
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::string target = argv[1];
    const std::string temp = target + ".part";
    std::FILE *out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr)
        return 2;
    for (int i = 2; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    if (std::fclose(out) != 0 || std::rename(temp.c_str(), target.c_str()) != 0)
        return 2;
    return 0;
}
