// A file of this process's own for the fuzz entries whose readers take a
// path: each input is written over it, and it goes when the process ends.
// It lies in $TMPDIR, else in /dev/shm: on a disk, replacing a file's
// contents thousands of times a second waits for the disk each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

class FuzzFile {
public:
    explicit FuzzFile(const char* suffix) {
        const char* dir = std::getenv("TMPDIR");
        if (dir == nullptr || *dir == '\0') dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path_ = std::string(dir) + "/fuzz-" + std::to_string(getpid()) + suffix;
    }
    ~FuzzFile() { std::remove(path_.c_str()); }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    // False when the file could not be written whole.
    bool Write(const uint8_t* data, size_t size) const {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr) return false;
        const bool whole = size == 0 || std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && whole;
    }
    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};
