// Records how it was started, for the tests of program starts: one line per
// argument (argv[0] first), then "stdin=null" or "stdin=other", written into
// the drawer named by TARNVALE_START_PROBE under the program's own file
// name, beside it first and then renamed, so a reader sees all or nothing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    const char *drawer = std::getenv("TARNVALE_START_PROBE");
    if (drawer == nullptr || argc < 1)
        return 2;
    std::string self = argv[0];
    self = self.substr(self.rfind('/') + 1);
    const std::string target = std::string(drawer) + "/" + self;
    std::string text;
    for (int i = 0; i < argc; ++i)
        text += std::string(argv[i]) + "\n";
    struct stat in {}, null {};
    const bool isNull = fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
                        in.st_rdev == null.st_rdev;
    text += isNull ? "stdin=null\n" : "stdin=other\n";
    const std::string temp = target + ".part";
    std::FILE *out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr)
        return 2;
    std::fwrite(text.data(), 1, text.size(), out);
    if (std::fclose(out) != 0 || std::rename(temp.c_str(), target.c_str()) != 0)
        return 2;
    return 0;
}
