/*
 * Makes a private folder under the temporary folder with mkdtemp, reads, writes, tests and removes
 * files in it by name, and deletes the whole tree when the object goes. run_in forks a child that
 * sends standard output and error to files beside the folder, changes into the folder and runs the
 * program; the parent waits, then collects the status and both captures and deletes the capture
 * files.
 */
#include "receptor/work_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace rcptest {

WorkDir::WorkDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rcptest-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, null-terminated copy
    // of the template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

WorkDir::~WorkDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool WorkDir::exists(const std::string& name) const {
    return std::filesystem::exists(file(name));
}

std::string WorkDir::read(const std::string& name) const {
    std::ifstream f(file(name), std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + file(name));
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WorkDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + file(name));
}

void WorkDir::remove(const std::string& name) const { std::filesystem::remove(file(name)); }

namespace {

// A file that cannot be opened yields an empty string instead of throwing, unlike WorkDir::read.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

RunResult run_in(const WorkDir& dir, const std::string& exe) {
    // Captured output goes beside the folder, not into it.
    const std::string outPath = dir.path() + ".out";
    const std::string errPath = dir.path() + ".err";
    RunResult r;
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A capture file or chdir failure, like a failed execl below, ends the child with status
        // 127.
        if (o < 0 || e < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int st = 0;
    // A wait cut short by a signal is retried; any other failure throws and leaves the capture
    // files behind.
    while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    // A program ended by a signal reports -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

}  // namespace rcptest
