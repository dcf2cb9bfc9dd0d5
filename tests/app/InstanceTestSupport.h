// What the tests of one running copy per settings folder share: a second
// start on a thread of its own, the request frame a second start sends, and
// environment variables set for a test.
#pragma once

#include "AppTestSupport.h"

#include "app/SingleInstance.h"

#include <QByteArray>
#include <QtEndian>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <map>
#include <optional>
#include <string>

namespace sylvenet::test {

// A start of folder on a thread of its own: the first copy answers from this
// thread's event loop, which runs meanwhile.
inline TInstanceRole SecondStart(const std::string& folder, const std::string& file,
                                 const TSingleInstanceTimings& timings) {
    std::atomic<bool> done{false};
    TInstanceRole role = TInstanceRole::First;
    std::thread t([&] {
        TSingleInstance second(folder, timings);
        role = second.Start(file);
        done = true;
    });
    WaitFor([&] { return done.load(); }, 20000);
    t.join();
    return role;
}

// A request as a second start frames it; length may lie about the path.
inline QByteArray Frame(const QByteArray& path, quint32 length) {
    QByteArray frame("SYL1");
    const quint32 big = qToBigEndian(length);
    frame.append(reinterpret_cast<const char*>(&big), sizeof big);
    frame.append(path);
    return frame;
}

inline QByteArray Frame(const QByteArray& path) {
    return Frame(path, static_cast<quint32>(path.size()));
}

// Environment variables (HOME, XDG_RUNTIME_DIR, TMPDIR) as the test sets
// them while it lives; each gets its old value back, or none.
class TEnvironment {
  public:
    TEnvironment() = default;
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;
    ~TEnvironment() {
        for (auto& [name, value] : FOld)
            Put(name, value);
    }
    void Set(const std::string& name, const std::optional<std::string>& value) {
        if (!FOld.count(name)) {
            const char* old = std::getenv(name.c_str());
            FOld[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        Put(name, value);
    }

  private:
    std::map<std::string, std::optional<std::string>> FOld;

    static void Put(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

} // namespace sylvenet::test
