// The switch side of reading and applying: what the background jobs do on
// their worker thread, free of the window. Each routine creates its own
// session, frees it on every exit, and reaches the window only through the
// environment it is given (log lines, the session hold, the clock).
#pragma once

#include "engine/Core.h"
#include "engine/Devices.h"
#include "engine/Time.h"
#include "session/Ssh.h"
#include "session/SwitchCli.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sylvenet {

// How long each command may take before the job gives up on the switch. The
// defaults are the program's; tests shorten them.
struct TCommandTimeouts {
    int ShowRunningConfigMs = cli::ShowRunningConfigMs;
    int ShowInterfacesBriefMs = cli::ShowInterfacesBriefMs;
    int ShowMacAddressMs = cli::ShowMacAddressMs;
    int ShowArpMs = cli::ShowArpMs;
    int ShowLldpMs = cli::ShowLldpMs;
    int ConfigCommandMs = cli::ConfigCommandMs; // "configure terminal", each planned command, "end"
    int WriteMemoryMs = cli::WriteMemoryMs;
};

struct TSwitchJobEnv {
    // Every log line of the job and of its session, in order. Thread-safe.
    TLogProc Log;
    // Registers the session so that closing the window can abort it; the
    // returned token keeps it registered until it is released. May be empty.
    std::function<std::shared_ptr<void>(TPlinkSession&)> Hold;
    // Waits of the session; tests shorten them.
    TSessionTimings Timings;
    // The time used for backup file names. Empty: the system clock.
    std::function<TDateTime()> Now;
    // Time-outs of the commands; tests shorten them.
    TCommandTimeouts Timeouts;
};

// "Vom Switch lesen": configuration, interfaces table and the three device
// tables. The device commands may fail without failing the read.
struct TReadResult {
    std::unique_ptr<TSwitchState> State; // parsed configuration with the status merged in
    std::string Cfg, Brief, MacT, ArpT, LldpT;
    TDeviceMap Devices;       // the three device tables parsed
    std::string DevicesError; // why they could not be parsed; empty when they could
};
TReadResult ReadStack(const TSshParams& params, const TSwitchJobEnv& env);

// "Status + Geräte abfragen": interfaces table and device tables only.
struct TRefreshResult {
    TPortStatusMap St; // never empty: an interfaces table without port rows fails the job
    std::string Brief, MacT, ArpT, LldpT;
    TDeviceMap Devices; // as in TReadResult
    std::string DevicesError;
};
TRefreshResult RefreshStatus(const TSshParams& params, const TSwitchJobEnv& env);

// The device map of the three tables, as the window takes it over; a table
// that cannot be parsed gives no map and its message in error.
void ParseDeviceTables(const std::string& macText, const std::string& arpText, const std::string& lldpText,
                       TDeviceMap& devices, std::string& error);

// The three device commands on an open session; a failing command is logged
// and gives an empty text. After a command that timed out, the rest are not
// sent (their answers could not be told from its late output) and are logged
// as failed.
void QueryDevices(TPlinkSession& session, const TSwitchJobEnv& env, std::string& macText, std::string& arpText,
                  std::string& lldpText);

// "Anwenden": re-read, re-plan and compare with the previewed command text,
// backup, configuration mode with every answer checked, verifying read,
// optional "write memory", final status read. Raises ESshError (or the file
// error of the backup) on every failure; backupAdded (may be empty) is called
// on the worker with the configuration text once the backup file is written.
// An error line in the answer to "write memory" fails the apply. The final
// status read comes after the change was verified: when it fails, that is
// logged and the result still comes back, with FinalBrief empty and no port
// status in Done.
struct TApplyResult {
    std::unique_ptr<TSwitchState> Done;
    std::string FinalCfg, FinalBrief;
};
TApplyResult ApplyToSwitch(const TSshParams& params, const std::vector<TDesiredPort>& desired,
                           const std::vector<TVlanSpec>& specs, const std::string& expectedText, bool writeMem,
                           const std::string& backupFolder,
                           const std::function<void(const std::string&)>& backupAdded, const TSwitchJobEnv& env);

// The backup file name for a host at a time: "%s_%s.cfg" with the host made
// safe for a file name.
std::string BackupFileName(const std::string& host, TDateTime time);

} // namespace sylvenet
