// The interactive side of a session: waiting for prompts, the login with the
// host-key check, "enable", command execution and the failure messages.
#include "session/Ssh.h"

#include "engine/Regex.h"
#include "engine/Text.h"

#include <algorithm>
#include <chrono>

namespace sylvenet {

namespace {

constexpr size_t kTailChars = 400;      // tested by the patterns, shown in messages
constexpr size_t kNoMatchTailChars = 300; // shown with "Keine gemeinsamen SSH-Verfahren"
constexpr int kLoginPasses = 6;
constexpr int kEnablePasses = 5;

const char* const kHostKeyUnknown = "Der SSH-Hostkey des Switches ist unbekannt.";
const char* const kHostKeyChanged = "Der Switch meldet einen anderen SSH-Hostkey als für diesen Stack hinterlegt.";
const char* const kHostKeyUnchecked = "Der SSH-Hostkey des Switches wurde nicht geprüft - Verbindung abgebrochen.";
const char* const kAborted = "SSH-Verbindung abgebrochen.";

const TRegex& CliPrompt() {
    static const TRegex re("(^|\\n)[^\\n]{1,120}[>#] ?$");
    return re;
}
const TRegex& UserPrompt() {
    static const TRegex re("(?i)user\\s*name\\s*:\\s*$");
    return re;
}
const TRegex& PasswordPrompt() {
    static const TRegex re("(?i)pass(word|wort)\\s*:\\s*$");
    return re;
}
const TRegex& HostKeyQuestion() {
    static const TRegex re("(?i)continue connecting[^\\n]*\\?\\s*$");
    return re;
}
const TRegex& Fingerprint() {
    static const TRegex re("SHA256:[A-Za-z0-9+/=]+");
    return re;
}

std::string FirstFingerprint(const std::string& text) {
    TMatch m;
    return Fingerprint().Match(text, m) ? m.Group(0) : std::string();
}

// The last n code points of UTF-8 text (all of it when shorter).
std::string_view Utf8Tail(std::string_view s, size_t n) {
    size_t pos = s.size();
    size_t count = 0;
    while (pos > 0 && count < n) {
        --pos;
        while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
        ++count;
    }
    return s.substr(pos);
}

// Every character that means something to a regular expression is escaped,
// so that the prompt name matches literally.
std::string EscapeRegex(const std::string& s) {
    std::string out;
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            out += '\\';
        out += ch;
    }
    return out;
}

} // namespace

std::string TPlinkSession::Masked(std::string text) const {
    std::vector<const std::string*> secrets;
    if (!FParams.Password.empty()) secrets.push_back(&FParams.Password);
    if (!FParams.EnablePassword.empty()) secrets.push_back(&FParams.EnablePassword);
    // The longer one first, so that a password holding the other is hidden whole.
    std::sort(secrets.begin(), secrets.end(), [](auto a, auto b) { return a->size() > b->size(); });
    for (const std::string* s : secrets) text = ReplaceAll(std::move(text), *s, "***");
    return text;
}

// The whole text is masked before the tail is cut: a password on the edge of
// the tail cannot show half of itself, and since "***" is shorter than a
// password, a tail of the masked text reaches further back than the same
// tail of the raw text, where a second copy (the echo) may lie.
std::string TPlinkSession::MaskedTail(const std::string& text, size_t chars) const {
    return std::string(Utf8Tail(Masked(text), chars));
}

void TPlinkSession::Fail(const std::string& message) const { throw ESshError(Masked(message)); }

void TPlinkSession::CheckAborted() {
    if (FAborted) throw ESshError(kAborted);
}

std::string TPlinkSession::WaitForPatterns(const std::vector<const TRegex*>& patterns, int timeoutMs, int& index,
                                           bool quiet) {
    static const TRegex pager("--More--[^\\n]*$");
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    index = -1;
    std::unique_lock lock(FLock);
    for (;;) {
        if (FAborted) throw ESshError(kAborted);
        const bool ended = FExited;
        const std::string_view tail = Utf8Tail(FBuffer, kTailChars);

        TMatch more;
        if (pager.Match(tail, more)) {
            FBuffer.erase(FBuffer.size() - tail.size() + more.Start(0), more.End(0) - more.Start(0));
            // The write happens outside the lock so that the reader is never
            // held up behind a full terminal.
            lock.unlock();
            WriteRaw(" ");
            lock.lock();
            continue;
        }

        int found = -1;
        for (size_t i = 0; i < patterns.size(); ++i)
            if (patterns[i]->Match(tail)) {
                found = static_cast<int>(i);
                break;
            }
        const size_t len = FBuffer.size();
        bool matched = found >= 0;
        if (matched && quiet) {
            // A prompt is believed only when nothing follows it for a while;
            // new output ends the wait at once.
            FChanged.wait_for(lock, std::chrono::milliseconds(FTimings.QuietMs),
                              [&] { return FBuffer.size() != len || FExited || FAborted; });
            if (FAborted) throw ESshError(kAborted);
            matched = FBuffer.size() == len;
        }
        if (matched) {
            index = found;
            std::string result = std::move(FBuffer);
            FBuffer.clear();
            return result;
        }
        if (ended) {
            std::string result = FBuffer.substr(0, len);
            lock.unlock();
            RaiseExitError(result);
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (elapsed > timeoutMs) {
            const std::string result = FBuffer.substr(0, len);
            lock.unlock();
            throw ESshError("Zeitüberschreitung beim Warten auf den Switch. Letzte Ausgabe:\n" +
                            MaskedTail(result, kTailChars));
        }
        // Wakes as soon as output arrives; the poll interval bounds the sleep.
        FChanged.wait_for(lock, std::chrono::milliseconds(FTimings.PollMs),
                          [&] { return FBuffer.size() != len || FExited != ended || FAborted; });
    }
}

void TPlinkSession::ConfirmHostKey(const std::string& text) {
    const std::string offered = FirstFingerprint(text);
    const std::string trusted = FirstFingerprint(FParams.HostKey);
    if (trusted.empty()) {
        SendLine("no");
        throw EHostKeyUnknown(kHostKeyUnknown, offered, false, "");
    }
    if (offered.empty() || offered != trusted) {
        SendLine("no");
        throw EHostKeyUnknown(kHostKeyChanged, offered, true, trusted);
    }
    DoLog("Hostkey geprüft: " + offered);
    FHostKeyChecked = true;
    SendLine("yes");
}

// A client that never asks about the host key (its own configuration may
// trust keys by other means) must not get a password, nor be believed.
void TPlinkSession::RequireCheckedHostKey() {
    if (!FHostKeyChecked) Fail(kHostKeyUnchecked);
}

void TPlinkSession::RaiseExitError(const std::string& output) {
    const std::string lower = LowerAscii(output);
    auto has = [&](std::initializer_list<const char*> texts) {
        return std::any_of(texts.begin(), texts.end(), [&](const char* t) { return lower.find(t) != std::string::npos; });
    };
    // After login, whatever the switch printed (a port name, a banner) is no
    // statement of the SSH client about the host key or the login.
    if (!FLoggedIn) {
        if (has({"manually configured"})) throw EHostKeyUnknown(kHostKeyChanged, "", true, FParams.HostKey);
        if (has({"not cached", "not in the cache"}))
            throw EHostKeyUnknown(kHostKeyUnknown, FirstFingerprint(output), false, "");
        if (has({"does not match", "potential security breach", "identification has changed"}))
            throw ESshError("WARNUNG: Der SSH-Hostkey des Switches hat sich geändert! Verbindung abgebrochen.");
        if (has({"access denied", "authentication failed", "permission denied"}))
            throw ESshError("Anmeldung fehlgeschlagen (Benutzer/Passwort prüfen).");
        if (has({"no matching"}))
            throw ESshError("Keine gemeinsamen SSH-Verfahren mit dem Switch: " +
                            Trim(MaskedTail(output, kNoMatchTailChars)));
    }
    throw ESshError("Verbindung beendet: " + Trim(MaskedTail(output, kTailChars)));
}

void TPlinkSession::Open() {
    SpawnSsh();

    const std::vector<const TRegex*> login = {&CliPrompt(), &UserPrompt(), &PasswordPrompt(), &HostKeyQuestion()};
    std::string text;
    int index = -1;
    int passes = 0;
    do {
        text = WaitForPatterns(login, FTimings.LoginWaitMs, index, true);
        ++passes;
        switch (index) {
        case 0:
            RequireCheckedHostKey();
            break;
        case 1:
            RequireCheckedHostKey();
            SendLine(FParams.User);
            break;
        case 2:
            RequireCheckedHostKey();
            SendLine(FParams.Password);
            break;
        case 3:
            ConfirmHostKey(text);
            break;
        }
    } while (index != 0 && passes < kLoginPasses);
    if (index != 0) Fail("Anmeldung am CLI fehlgeschlagen.");
    FLoggedIn = true;
    FAtPrompt = true;

    std::string line = LastLine(text);
    if (!line.empty() && line.back() == '>') {
        SendLine(cli::Enable);
        const std::vector<const TRegex*> enable = {&CliPrompt(), &UserPrompt(), &PasswordPrompt()};
        passes = 0;
        do {
            text = WaitForPatterns(enable, FTimings.EnableWaitMs, index, false);
            ++passes;
            FAtPrompt = index == 0;
            if (index == 1) SendLine(FParams.User);
            if (index == 2) SendLine(FParams.EnablePassword.empty() ? FParams.Password : FParams.EnablePassword);
        } while (index != 0 && passes < kEnablePasses);
        line = LastLine(text);
        if (index != 0 || line.empty() || line.back() != '#') Fail("Enable fehlgeschlagen - Enable-Passwort prüfen.");
    }

    static const TRegex modePart("\\([^\\)]*\\)$");
    std::string name = TrimRight(line);
    if (!name.empty()) name.pop_back();
    TMatch m;
    if (modePart.Match(name, m)) name.erase(m.Start(0));
    FPromptRe = "\n" + EscapeRegex(name) + "(\\([^\\n\\)]*\\))?[>#] ?$";
    FPrompt = std::make_unique<TRegex>(FPromptRe);
    DoLog("Verbunden, Prompt: " + line);

    Execute(cli::SkipPageDisplay, FTimings.SkipPageDisplayMs);
}

std::string TPlinkSession::Execute(const std::string& command, int timeoutMs) {
    CheckAborted();
    if (!FPrompt) throw std::logic_error("Execute before Open");
    SendLine(command);
    int index = -1;
    std::string text = WaitForPatterns({FPrompt.get()}, timeoutMs, index, false);
    const size_t echo = text.find('\n');
    if (echo == std::string::npos) return std::string();
    text.erase(0, echo + 1);
    const size_t prompt = text.rfind('\n');
    if (prompt == std::string::npos) return std::string();
    text.resize(prompt);
    return text;
}

} // namespace sylvenet
