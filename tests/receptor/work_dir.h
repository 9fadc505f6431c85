// Temporary working folders for the receptor programs, and running a program
// in one of them.
#pragma once

#include <string>

namespace rcptest {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    bool exists(const std::string& name) const;
    std::string read(const std::string& name) const;  // whole file, bytes
    void write(const std::string& name, const std::string& bytes) const;
    void remove(const std::string& name) const;

private:
    std::string path_;
};

struct RunResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs `exe` without arguments with `dir` as its working folder.
RunResult run_in(const WorkDir& dir, const std::string& exe);

}  // namespace rcptest
