// Timed tool: the session against the switch simulator behind a private sshd
// on 127.0.0.1, each figure next to its floor measured in the same run.
//   read:     "show running-config" of about 2 MB through the session, against
//             ssh copying the same file with cat (first byte to end of file)
//   commands: 200 configuration commands one by one through the session,
//             against a bare client that writes each line through the same
//             ssh and waits for the prompt bytes (no decoding, no patterns)
// Needs what the session tests need: root (or sudo -n) and scripts/test-env.sh.
// Run: build/bench/bench_session [repetitions]
#include "session/Ssh.h"
#include "tests/session/SshdFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace sylvenet;
using namespace sylvenet::test;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The same client program and options as the session, without the session:
// raw bytes, substring searches, no decoding or cleaning.
class TBareClient {
public:
    TBareClient(const TSshParams& p, const std::string& remoteCommand) {
        std::vector<std::string> args = {p.PlinkPath, "-tt", "-p", std::to_string(p.Port), "-l", p.User,
                                         "-o", "StrictHostKeyChecking=ask", "-o", "UserKnownHostsFile=/dev/null",
                                         "-o", "GlobalKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no",
                                         "-o", "NumberOfPasswordPrompts=1", p.Host};
        if (!remoteCommand.empty()) args.push_back(remoteCommand);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const char* env[] = {"TERM=vt100", "PATH=/usr/bin:/bin", "LANG=C.UTF-8", nullptr};
        winsize ws{};
        ws.ws_row = 50;
        ws.ws_col = 250;
        FPid = ::forkpty(&FFd, nullptr, nullptr, &ws);
        if (FPid == 0) {
            ::execve(argv[0], argv.data(), const_cast<char**>(env));
            ::_exit(127);
        }
        if (!ReadUntil("continue connecting")) throw std::runtime_error("no host-key question");
        Write("yes\r");
        if (!ReadUntil("password: ")) throw std::runtime_error("no password prompt");
        FData.clear();
        Write(p.Password + "\r");
    }
    ~TBareClient() {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        ::close(FFd);
    }

    void Write(const std::string& s) { (void)!::write(FFd, s.data(), s.size()); }

    // Reads until the text holds needle (searched from `from` on); false at the end of output.
    bool ReadUntil(const std::string& needle, size_t from = 0) {
        for (;;) {
            if (FData.find(needle, from > needle.size() ? from - needle.size() : 0) != std::string::npos) return true;
            if (!ReadSome()) return false;
        }
    }
    bool ReadSome() {
        char buf[8192];
        const ssize_t n = ::read(FFd, buf, sizeof buf);
        if (n <= 0) return false;
        FData.append(buf, static_cast<size_t>(n));
        return true;
    }
    std::string& Data() { return FData; }

private:
    pid_t FPid = -1;
    int FFd = -1;
    std::string FData;
};

std::string BigConfig(size_t bytes) {
    std::string text = "Current configuration:\n!\nver 08.0.95mT213\n!\n";
    for (int unit = 1; text.size() < bytes; ++unit)
        for (int port = 1; port <= 48 && text.size() < bytes; ++port) {
            text += "interface ethernet " + std::to_string(unit) + "/1/" + std::to_string(port) + "\n";
            text += " port-name \"Arbeitsplatz " + std::to_string(unit * 100 + port) + " Raum Süd\"\n";
            text += " spanning-tree 802-1w admin-pt2pt-mac\n!\n";
        }
    return text + "end\n";
}

std::vector<std::string> ConfigCommands() {
    std::vector<std::string> commands;
    for (int i = 1; commands.size() < 200; ++i) {
        commands.push_back("interface ethernet 1/1/" + std::to_string((i - 1) % 24 + 1));
        commands.push_back("port-name Platz-" + std::to_string(i));
    }
    return commands;
}

} // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    TSshdServer server;
    const TSshParams params = server.Params();
    const std::string config = BigConfig(2 * 1024 * 1024);
    const std::string small = BigConfig(4096); // ports 1/1/1 to 1/1/40 or so

    // ------------------------------------------------------------- the read
    server.SetState(config);
    server.SetOptions({"privileged=1"});
    std::vector<double> floorRead, sessionRead;
    for (int i = 0; i < reps; ++i) {
        TBareClient bare(params, "cat-state");
        // From the read that brings the file's first line to the end of output.
        Clock::time_point start{};
        while (bare.ReadSome())
            if (start == Clock::time_point{} && bare.Data().find("Current configuration:") != std::string::npos)
                start = Clock::now();
        floorRead.push_back(Ms(Clock::now() - start));
    }
    size_t readBytes = 0;
    {
        TPlinkSession session(params, nullptr);
        session.Open();
        for (int i = 0; i < reps; ++i) {
            const auto start = Clock::now();
            readBytes = session.Execute(cli::ShowRunningConfig, cli::ShowRunningConfigMs).size();
            sessionRead.push_back(Ms(Clock::now() - start));
        }
    }

    // ---------------------------------------------------------- the commands
    server.SetState(small);
    const std::vector<std::string> commands = ConfigCommands();
    std::vector<double> floorCmd, sessionCmd;
    for (int i = 0; i < reps; ++i) {
        TBareClient bare(params, "");
        bare.ReadUntil("Router#");
        bare.Data().clear();
        bare.Write("configure terminal\r");
        bare.ReadUntil("(config)#");
        const auto start = Clock::now();
        for (const std::string& c : commands) {
            bare.Data().clear();
            bare.Write(c + "\r");
            // The answer ends with the next prompt, "...)#".
            while (bare.Data().size() < c.size() + 4 || bare.Data().compare(bare.Data().size() - 2, 2, ")#") != 0)
                if (!bare.ReadSome()) throw std::runtime_error("bare client: connection ended");
        }
        floorCmd.push_back(Ms(Clock::now() - start) / commands.size());
    }
    for (int i = 0; i < reps; ++i) {
        TPlinkSession session(params, nullptr);
        session.Open();
        session.Execute(cli::ConfigureTerminal, cli::ConfigCommandMs);
        const auto start = Clock::now();
        for (const std::string& c : commands) session.Execute(c, cli::ConfigCommandMs);
        sessionCmd.push_back(Ms(Clock::now() - start) / commands.size());
    }

    const double fr = Median(floorRead), sr = Median(sessionRead);
    const double fc = Median(floorCmd), sc = Median(sessionCmd);
    std::printf("median of %d runs\n", reps);
    std::printf("read %.2f MB show running-config: session %8.1f ms   floor (ssh + cat) %8.1f ms   ratio %.2f\n",
                readBytes / 1048576.0, sr, fr, sr / fr);
    std::printf("200 configuration commands:       session %8.3f ms/command   floor (bare client) %8.3f ms/command"
                "   difference %+.3f ms   ratio %.2f\n",
                sc, fc, sc - fc, sc / fc);
    return 0;
}
