// A private sshd on 127.0.0.1 whose forced command is the switch simulator,
// started through tests/switchsim/run-sshd.sh and removed again on
// destruction (and, should this process die first, by the script's watchdog).
// Header-only so that the benchmark can use it as well.
#pragma once

#include "session/Ssh.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sylvenet::test {

#ifndef SYLVENET_SOURCE_DIR
#error "SYLVENET_SOURCE_DIR must be defined"
#endif
#ifndef SYLVENET_BINARY_DIR
#error "SYLVENET_BINARY_DIR must be defined"
#endif

inline std::string RunSshdScript() { return SYLVENET_SOURCE_DIR "/tests/switchsim/run-sshd.sh"; }
inline std::string SwitchSimPath() { return SYLVENET_BINARY_DIR "/tests/switchsim/sylvenet_switchsim"; }
inline std::string TestAccount() { return "sylvenet-test"; }
inline std::string TestPasswordFile() { return "/var/lib/sylvenet-test/password"; }

struct TProgramResult {
    int Status = -1; // exit status, or -1 when it did not exit normally
    std::string Out;
};

// Runs a program by argument vector (no shell) and collects its standard output.
inline TProgramResult RunProgram(const std::vector<std::string>& args) {
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    TProgramResult result;
    if (rc != 0) {
        ::close(pipefd[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.Out.append(buf, static_cast<size_t>(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rewrites in place, so that the simulator (another account) keeps its right
// to write the file.
inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The test account's password, made by scripts/test-env.sh.
inline std::string TestPassword() {
    std::string text = ReadWholeFile(TestPasswordFile());
    if (text.empty() && ::geteuid() != 0)
        text = RunProgram({"/usr/bin/sudo", "-n", "/bin/cat", TestPasswordFile()}).Out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty())
        throw std::runtime_error("no password in " + TestPasswordFile() + ": run scripts/test-env.sh as root");
    return text;
}

// A loopback port on which nothing listens (the kernel's choice, released).
inline int UnusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

struct TSshdSetup {
    std::string HostKeys = "ed25519,rsa"; // the keys sshd offers
    std::vector<std::string> ConfigLines;  // extra sshd_config lines
};

class TSshdServer {
public:
    explicit TSshdServer(const TSshdSetup& setup = TSshdSetup()) {
        char pattern[] = "/tmp/sylvenet-sshd.XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        FDir = pattern;
        std::vector<std::string> args = {"/bin/bash", RunSshdScript(), "start", FDir, SwitchSimPath(),
                                         "--hostkeys", setup.HostKeys, "--owner-pid", std::to_string(::getpid())};
        for (const std::string& line : setup.ConfigLines) {
            args.push_back("--config-line");
            args.push_back(line);
        }
        const TProgramResult r = RunProgram(args);
        if (r.Status != 0) {
            RunProgram({"/bin/bash", RunSshdScript(), "stop", FDir, "--remove"});
            throw std::runtime_error("run-sshd.sh start failed (see its error output)");
        }
        FPort = std::stoi(r.Out);
    }

    ~TSshdServer() {
        try {
            RunProgram({"/bin/bash", RunSshdScript(), "stop", FDir, "--remove"});
        } catch (...) {
        }
    }

    TSshdServer(const TSshdServer&) = delete;
    TSshdServer& operator=(const TSshdServer&) = delete;

    int Port() const { return FPort; }
    const std::string& Dir() const { return FDir; }

    // "SHA256:..." as ssh-keygen prints it for the key of that type.
    std::string Fingerprint(const std::string& type = "ed25519") const {
        std::string fp = ReadWholeFile(FDir + "/fingerprint." + type);
        while (!fp.empty() && (fp.back() == '\n' || fp.back() == ' ')) fp.pop_back();
        return fp;
    }

    // Simulator options, one "key=value" per entry; read when a connection starts.
    void SetOptions(const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        WriteWholeFile(FDir + "/options", text);
    }
    // The running configuration the simulator shows and changes.
    void SetState(const std::string& runningConfig) const { WriteWholeFile(FDir + "/state", runningConfig); }
    std::string State() const { return ReadWholeFile(FDir + "/state"); }
    // "interfaces-brief", "mac-address", "arp" or "lldp".
    void SetTable(const std::string& name, const std::string& text) const {
        WriteWholeFile(FDir + "/state." + name, text);
    }

    std::vector<std::string> Transcript() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadWholeFile(FDir + "/transcript"));
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    std::string SshdLog() const { return ReadWholeFile(FDir + "/sshd.log"); }

    // Parameters of a session to this server that trusts its ed25519 key.
    TSshParams Params() const {
        TSshParams p;
        p.PlinkPath = DefaultSshPath();
        p.Host = "127.0.0.1";
        p.Port = FPort;
        p.User = TestAccount();
        p.Password = TestPassword();
        p.HostKey = Fingerprint("ed25519");
        return p;
    }

private:
    std::string FDir;
    int FPort = 0;
};

// What Execute returns for a text the simulator prints: its lines without
// carriage returns, joined by line feeds, without a final one.
inline std::string AsOutput(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

} // namespace sylvenet::test
